# Thin wrapper over CMake presets. `make run` and `make test` work on a fresh Debian 12 machine.
PRESET ?= debug
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)
BUILD := build/$(PRESET)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

DEB_PACKAGES := build-essential cmake ninja-build pkg-config git curl \
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev fonts-dejavu-core \
  libpugixml-dev nlohmann-json3-dev libcurl4-openssl-dev libboost-dev zlib1g-dev \
  libzip-dev libcpp-httplib-dev libsqlite3-dev libcli11-dev libpqxx-dev postgresql chromium \
  libgraphviz-dev python3-websockets \
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth clang libclang-rt-14-dev
# Only `make web` needs these (a large toolchain, so `make run` and `make test` go without).
WEB_PACKAGES := emscripten

.PHONY: deps configure build test bench run web asan fuzz clean format

deps:
	@missing=$$(for p in $(DEB_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

configure: deps
	cmake --preset $(PRESET) -DMORVANE_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# web_test runs the browser tests once `make web` has built build/web (skipped before); a web
# reader built before is brought up to date first, so that they test the same sources.
test: build
	@if [ -f build/web-build/build.ninja ] && command -v emcc >/dev/null; then \
	  cmake --build build/web-build -j $(JOBS); fi
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	$(MAKE) build PRESET=release
	bash bench/run.sh build/release

run:
	@bash tools/run-demo.sh --display-check
	$(MAKE) build PRESET=release
	bash tools/run-demo.sh build/release

# The reader for the browser in build/web/ (morvane-server --web build/web serves it at /read/).
# Its libraries are built once from Debian's source packages into build/web-deps/.
web:
	$(MAKE) deps DEB_PACKAGES="$(DEB_PACKAGES) $(WEB_PACKAGES)"
	JOBS=$(JOBS) bash tools/web/build-deps.sh
	cmake --preset web -DMORVANE_WERROR=$(WERROR)
	cmake --build build/web-build -j $(JOBS)

asan:
	$(MAKE) test PRESET=asan

# Every fuzz target for FUZZ_SECONDS each (clang, libFuzzer, sanitizers).
FUZZ_SECONDS ?= 60
fuzz:
	$(MAKE) configure PRESET=fuzz
	cmake --build build/fuzz -j $(JOBS) --target fuzz_script_reader fuzz_save_loader fuzz_rich_text \
	  fuzz_preview_message fuzz_picture_decoder
	bash fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
