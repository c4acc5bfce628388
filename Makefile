# Thin wrapper over CMake: every target first installs what is missing and builds.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench bench-callgrind clean test-asan fuzz soak install uninstall

ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds per fuzz target.
FUZZ_TIME ?= 300
SOAK_FRAMES ?= 1000000
SOAK_SEED ?= 1
# ON turns compiler warnings into errors (CI sets it).
WERROR ?= OFF
# Where `make install` puts the program; DESTDIR, when given, is put before it.
PREFIX ?= /usr/local

all: build

deps:
	scripts/deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVORN_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/data && ../vorn

# Tests never touch the settings or data of the person running them.
TEST_ENV = XDG_CONFIG_HOME=$(CURDIR)/$(1)/test-home/config XDG_DATA_HOME=$(CURDIR)/$(1)/test-home/data

test: build
	cd $(BUILD) && $(call TEST_ENV,$(BUILD)) ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DVORN_SANITIZE=ON -DVORN_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(call TEST_ENV,$(ASAN_BUILD)) ctest --output-on-failure -j $(JOBS) -E 'window_test$$'
	# The real windows load the system's X, D-Bus and GL drivers, whose own allocations
	# LeakSanitizer reports after they are unloaded; those tests run with every other check.
	cd $(ASAN_BUILD) && $(call TEST_ENV,$(ASAN_BUILD)) ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -R 'window_test$$'

# Each libFuzzer target for FUZZ_TIME seconds, seeded from the demo data.
fuzz: build
	scripts/fuzz $(BUILD)/data $(FUZZ_BUILD) $(FUZZ_TIME)

# SOAK_FRAMES frames of random keys on the sanitizer build.
soak: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DVORN_SANITIZE=ON -DVORN_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) --target vorn-soak data -j $(JOBS)
	scripts/soak $(ASAN_BUILD) $(SOAK_FRAMES) $(SOAK_SEED)

# The whole-frame benchmark: the table on stdout, JSON and chart in $(BUILD)/bench/.
bench: build
	mkdir -p $(BUILD)/bench
	$(BUILD)/tools/vorn-bench/vorn-bench --data $(BUILD)/data --out $(BUILD)/bench --plot

# Instructions per view pixel under callgrind, split by function: the demo path drawn
# CALLGRIND_FRAMES_A and _B times, differenced, so start-up does not count. The setting is
# vorn-bench's MODE,SUBDIV,FILTER.
CALLGRIND_SETTING ?= 2,1,0
CALLGRIND_FRAMES_A ?= 1
CALLGRIND_FRAMES_B ?= 3
bench-callgrind: build
	scripts/bench-callgrind $(BUILD) $(BUILD)/bench $(CALLGRIND_SETTING) $(CALLGRIND_FRAMES_A) $(CALLGRIND_FRAMES_B)

# Copies the build into $(DESTDIR)$(PREFIX); CMake lists what it copied in
# $(BUILD)/install_manifest.txt. It configures only a tree never configured, since
# configuring rewrites files of $(BUILD): after `make` as yourself, `sudo make install` finds
# the build up to date and only copies, leaving no file but the manifest to root.
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || $(MAKE) build
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes every file the last install listed (give the same DESTDIR), and the data folder
# it made when that is empty.
uninstall:
	@[ -f $(BUILD)/install_manifest.txt ] || { echo "nothing to uninstall: no $(BUILD)/install_manifest.txt"; exit 1; }
	@while IFS= read -r file || [ -n "$$file" ]; do \
	  if [ -n "$$file" ] && [ -e "$(DESTDIR)$$file" ]; then rm -f "$(DESTDIR)$$file" && echo "removed $(DESTDIR)$$file"; fi; \
	done <$(BUILD)/install_manifest.txt
	@sed -n 's|/share/vorn/map\.map$$|/share/vorn|p' $(BUILD)/install_manifest.txt | \
	  while IFS= read -r dir || [ -n "$$dir" ]; do rmdir "$(DESTDIR)$$dir" 2>/dev/null || true; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
