#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The console reporter, keeping each benchmark's median of its repetitions (or its single run)
// by family and by the value of one counter, so that a program prints its ratios once every run
// is in (the machine is shared: single runs are noisy).
class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double real = 0, cpu = 0;  // per iteration, in the benchmark's unit
    };

    explicit MedianReporter(std::string counter) : counter_(std::move(counter)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            const std::string name = r.benchmark_name();
            const auto n = r.counters.find(counter_);
            const int size = n == r.counters.end() ? 0 : static_cast<int>(double(n->second));
            figures_[name.substr(0, name.find('/'))][size] = {r.GetAdjustedRealTime(),
                                                              r.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }

protected:
    // The figure of `family` at counter value `size` (0: the family has no such counter).
    const Figure* Find(const std::string& family, int size) const {
        const auto f = figures_.find(family);
        if (f == figures_.end()) return nullptr;
        const auto s = f->second.find(size);
        return s == f->second.end() ? nullptr : &s->second;
    }
    // Real (or CPU) time per counted unit of `family` at `size`; 0 when it did not run.
    double PerUnit(const std::string& family, int size, bool cpu = false) const {
        const Figure* f = Find(family, size);
        return f && size > 0 ? (cpu ? f->cpu : f->real) / size : 0.0;
    }
    const std::map<std::string, std::map<int, Figure>>& Figures() const { return figures_; }

private:
    std::string counter_;
    std::map<std::string, std::map<int, Figure>> figures_;
};

}  // namespace bench
