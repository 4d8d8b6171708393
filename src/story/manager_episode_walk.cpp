// The passage walk: from one passage down to the next choice, ending or dead end.
#include <cstdint>
#include <vector>

#include "platform/core/log.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/variable_ops.hpp"
#include "story/variables.hpp"

namespace morvane {

namespace {
using PT = Variables::PassageType;

// FNV-1a over every current variable: two visits of a passage with equal hashes have (but for
// a 2^-64 chance) the same variables, and so walk on identically for ever.
class StateHash {
public:
    void Add(std::string_view s) {
        for (unsigned char c : s) Mix(c);
        // The end mark keeps neighbouring strings apart, so that "ab", "c" and "a", "bc" feed
        // different bytes. UTF-8 text never contains 0xff.
        Mix(0xff);
    }
    void Add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) Mix(static_cast<unsigned char>(v >> (8 * i)));
    }
    // The size goes in first, so an entry moved from the global to the local map changes the bytes
    // hashed. Entries follow the map's own order, so equal maps hash alike only if they iterate
    // alike.
    void Add(const VarMap& vars) {
        Add(vars.size());
        for (const auto& [name, v] : vars) {
            Add(name);
            Add(static_cast<std::uint64_t>(v.type));
            Add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.valueInt)));
            Add(v.valueBool ? 1u : 0u);
            // A missing string and an empty one are different states, so the flag goes in before
            // the text.
            Add(v.valueString ? 1u : 0u);
            if (v.valueString) Add(*v.valueString);
        }
    }
    std::uint64_t value() const { return h_; }

private:
    void Mix(unsigned char c) {
        h_ ^= c;
        h_ *= 0x100000001b3ull;
    }
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// The visits of one stretch, each a passage and the variables it was reached with, as one
// 64-bit key in an open-addressing table: no allocation per passage, so that a long stretch costs
// the same per passage as a short one.
class VisitSet {
public:
    // False when the visit was there already.
    bool Insert(const void* passage, std::uint64_t state) {
        // The address stands for the passage, so the episode's passages must stay where they are
        // while a walk runs.
        std::uint64_t key = (reinterpret_cast<std::uintptr_t>(passage) * 0x9e3779b97f4a7c15ull) ^
                            (state + 0x632be59bd9b4e019ull + (state << 6));
        if (key == 0) key = 1;  // 0 marks a free slot
        // The table stays at most half full, so a probe always meets a free slot and ends. 64
        // slots take 32 keys, and the 33rd doubles them. Sizes stay powers of two, which the mask
        // needs.
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = key & mask;; i = (i + 1) & mask) {
            if (slots_[i] == key) return false;
            if (slots_[i] == 0) {
                slots_[i] = key;
                ++count_;
                return true;
            }
        }
    }

private:
    void Grow() {
        std::vector<std::uint64_t> old(slots_.empty() ? 64 : slots_.size() * 2, 0);
        // After the swap `old` holds the former keys and slots_ the larger zeroed table. Each key
        // is placed anew, since the wider mask changes its home slot; count_ stays the same.
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint64_t key : old) {
            if (key == 0) continue;
            std::size_t i = key & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = key;
        }
    }
    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
};
}  // namespace

void Manager_Episode::ShowSlot(const std::string& start) {
    Episode* episode = CurrentEpisode();
    if (!episode) {
        platform::Log::Error("Slot id : " + start + " not shown: the session holds no episode");
        return;
    }
    // A loop, not a recursion: a stretch of any length runs in constant stack.
    std::string id = start;
    VisitSet visits;
    std::uint64_t state = 0;
    bool stateKnown = false;
    std::int64_t walked = 0;
    auto stopsHere = [&](const Passage& p) {
        // The hash is reused until stateKnown is cleared, so a run of narration costs one hash.
        // Any step here that changes the current variables must clear it, or a loop that counts up
        // would look like a repeated visit.
        if (!stateKnown) {
            StateHash h;
            h.Add(episode->D_Global_Current);
            h.Add(episode->D_Local_Current);
            state = h.value();
            stateKnown = true;
        }
        // Two guards end an endless stretch. A loop that leaves the variables alone repeats a
        // visit and stops on its second round; one that changes them each time never does, and
        // stops once more than maxStretch passages were walked.
        if (!visits.Insert(&p, state)) {
            platform::Log::Error("Passage id : " + p.id +
                                 " is reached again with the same variables: the stretch would "
                                 "never end, it stops here");
        } else if (++walked > maxStretch) {
            platform::Log::Error("Passage id : " + p.id + " is " + std::to_string(maxStretch) +
                                 " passages into one stretch without a stop: it stops here");
        } else {
            return false;
        }
        // The passage that stops the walk gets no slot here, so the spacer takes lastSlotHeight
        // and not the passage's own height.
        if (slotBuilders) slotBuilders->AddDeadEndSpacer(static_cast<int32_t>(lastSlotHeight));
        StartFinishLoading();
        return true;
    };

    // In the switch below, `continue` walks on to the new id and `break` ends the stretch. Only a
    // missing passage returns, which skips the clearing of restartedFor at the end.
    for (;;) {
        platform::Log::Info("Slot id : " + id);
        Passage* found = episode->D_Passage.get(id);
        if (!found) {
            MissingPassage(id);
            return;
        }
        Passage& p = *found;
        // Jumps are followed before the snapshot code, so they never become the resume passage and
        // firstSlotAfterChoice waits for their target. They still count as visits, which ends a
        // ring of jumps.
        if (p.type == PT::Jump) {
            if (stopsHere(p)) break;
            id = p.idNext;
            continue;
        }
        // Arriving at the first passage, even from later in the story, puts the variables back to
        // their initial values. This comes before the visit is recorded, so a path leading back
        // here is seen as a repeat.
        if (id == episode->idFirstPassage) {
            if (!IsPreview()) SetTapHint(true);
            firstSlotAfterChoice = true;
            episode->currentChoiceIndex = 0;
            morvane::CopyVar(episode->D_Global_Init, episode->D_Global_Current);
            morvane::CopyVar(episode->D_Local_Init, episode->D_Local_Current);
            stateKnown = false;
        }
        if (stopsHere(p)) break;
        // A snapshot is taken where a stretch starts and at each choice, before the passage has
        // any effect. Only the start becomes idCurrentPassage, so resuming walks the whole stretch
        // again from there.
        if (firstSlotAfterChoice || p.type == PT::Choice) {
            morvane::CopyVar(episode->D_Global_Current, p.D_Global);
            morvane::CopyVar(episode->D_Local_Current, p.D_Local);
            if (firstSlotAfterChoice) episode->idCurrentPassage = id;
            firstSlotAfterChoice = false;
        }

        switch (p.type) {
            case PT::Condition:
                id = ResolveCondition(p.L_Condition);
                continue;
            case PT::Variable:
                for (const auto& expression : p.L_SetVariable) UpdateVariable(expression);
                // A passage that sets nothing leaves the hash valid.
                stateKnown = stateKnown && p.L_SetVariable.empty();
                id = p.idNext;
                continue;
            case PT::Achievement:
                id = p.idNext;
                continue;
            case PT::Narration:
            case PT::Dialog:
            case PT::Info:
                // Without slotBuilders the walk still goes on and updates variables; it just draws
                // nothing.
                if (slotBuilders) slotBuilders->BuildSlot(p);
                id = p.idNext;
                continue;
            case PT::DeadEnd:
                if (slotBuilders) {
                    slotBuilders->BuildSlot(p);
                    slotBuilders->AddDeadEndSpacer(p.slotHeight);
                }
                StartFinishLoading();
                break;
            case PT::Choice:
                if (slotBuilders) slotBuilders->BuildChoiceSlot(p);
                StartFinishLoading();
                // The save comes last, when the resume passage and the choice's snapshot are in
                // place.
                if (hooks.saveSerie) hooks.saveSerie(Variables::serieSlug);
                break;
            case PT::End:
                // OnClick_NextPassage reads this flag for its longer step at the end. The preview
                // gets only the spacer, with no end panel and no recorded completion.
                thisIsAnEnd = true;
                if (slotBuilders) {
                    if (!IsPreview()) slotBuilders->BuildEndPanel(p);
                    slotBuilders->AddEndSpacer(p);
                }
                StartFinishLoading();
                if (!IsPreview() && hooks.recordCompletion) hooks.recordCompletion();
                break;
            case PT::Jump:  // handled above
                break;
        }
        break;
    }
    // The stretch ended without a missing passage: a restart that led here worked.
    if (firstWalk_) restartedFor.clear();
}

void Manager_Episode::MissingPassage(const std::string& id) {
    platform::Log::Error("Passage id : " + id + " not found in this episode");
    // Once the reader has picked, firstWalk_ is false and the same missing id restarts the episode
    // again.
    if (firstWalk_ && restartedFor == id) {
        // The restart this passage caused met it again before the reader could act: restarting
        // once more would reload the screen for ever.
        restartedFor.clear();
        platform::Log::Error("Passage id : " + id +
                             " is still missing after the restart: the episode stops here");
        if (slotBuilders) slotBuilders->ShowErrorPanel(id);
        StartFinishLoading();
        return;
    }
    // The id must be stored before the reload, since the next screen's first walk compares against
    // it. The reload hook stays last because it leaves this screen.
    restartedFor = id;
    Variables::isAReplay = true;
    platform::AssetPackage::UnloadAll();
    StartFinishLoading();
    if (hooks.reloadScreen) hooks.reloadScreen();
}

void Manager_Episode::StartFinishLoading() {
    if (!RemoveLoading) return;
    // The flag drops before the hook runs, so a call made from within the hook does nothing.
    RemoveLoading = false;
    if (hooks.finishLoading) hooks.finishLoading();
}

void Manager_Episode::ClearSlot(const std::string& passageSlot, const std::string& target) {
    platform::Element* column = parent_MovingPanel.Get();
    platform::Element* slot = column ? column->Find(passageSlot) : nullptr;
    // Only a direct child will do, as its index is used as a place in the column. With the slot at
    // index 4 of 9 children, 5 are kept and the others go from the end. The loop needs Destroy to
    // lower childCount at once. When the slot is not found nothing is removed, and the walk adds
    // to the column as it is.
    if (slot && slot->parent() == column) {
        const std::size_t keep = static_cast<std::size_t>(slot->siblingIndex()) + 1;
        while (column->childCount() > keep) column->Child(column->childCount() - 1)->Destroy();
    }
    ShowSlot(target);
}

// Call this before the walk that follows a pick, or its first passage gets no snapshot and does
// not become the resume point.
void Manager_Episode::AfterPick() {
    firstWalk_ = false;
    firstSlotAfterChoice = true;
}

void Manager_Episode::KeepResumeSnapshot(const Episode& saved) {
    // The old snapshot goes first, so an episode without a resume passage, or whose resume passage
    // is absent, leaves none behind.
    resume_.reset();
    if (!saved.idCurrentPassage) return;
    if (const Passage* p = saved.D_Passage.get(*saved.idCurrentPassage)) {
        ResumeSnapshot snapshot{*saved.idCurrentPassage, {}, {}};
        morvane::CopyVar(p->D_Global, snapshot.global);
        morvane::CopyVar(p->D_Local, snapshot.local);
        resume_ = std::move(snapshot);
    }
}

}  // namespace morvane
