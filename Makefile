# Front door of the project: every target installs what it is missing, then
# builds; make install and make uninstall only copy and remove files.
BUILD   ?= build
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc)
# ctest's: at least four, for the desktop cases wait more than they compute.
TEST_JOBS ?= $(shell n=$(JOBS); echo $$((n < 4 ? 4 : n)))

FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
SANITIZE_BUILD ?= build-sanitize
PACKAGE_BUILD  ?= build-package
SOAK_ANSWERS ?= 10000
WERROR       ?= OFF
# make test-repeat: how many runs, beside how many busy processes (the other cores).
N     ?= 5
BUSY  ?= $(shell n=$$(nproc); echo $$((n > 1 ? n - 1 : 1)))
REPEAT_LABELS ?= sound|desktop|listening

.DEFAULT_GOAL := build

.PHONY: help deps configure build run tests-built test test-repeat sanitize soak install uninstall package fuzz screenshots screen-reader-check \
	media-report bench format check-format clean

help:
	@echo "make          install what building needs, build the program"
	@echo "make run      install what is missing, build, start the program"
	@echo "make test     install what is missing, build, run every test headless"
	@echo "make test-repeat  the sound-server, desktop and listening cases N times (5) beside BUSY busy"
	@echo "               processes (nproc - 1); per case: runs, failures, skips; fails on any"
	@echo "make sanitize every test built with AddressSanitizer, LeakSanitizer and UBSan"
	@echo "make soak     a scripted user answering SOAK_ANSWERS times; memory must stay flat"
	@echo "make package  build the Debian package in $(PACKAGE_BUILD)/ and check it with lintian"
	@echo "make install  install an existing build into PREFIX (default /usr/local)"
	@echo "make uninstall  remove what make install installed"
	@echo "make bench    measure the media layer, the sound at a sound server, start-up, the answer and memory"
	@echo "make screenshots  render both windows to docs/screenshots/, the menu at 2x and 1.5x, both on GNOME and Plasma, also on small screens and a dark Plasma"
	@echo "make screen-reader-check  what Orca says over an exercise, headless"
	@echo "make media-report print every recording's measured tuning, redraw docs/recordings.*"
	@echo "make fuzz     fuzz every decoder for FUZZ_SECONDS each (default 60)"
	@echo "make format   rewrite the C++ sources in the house style (.clang-format)"
	@echo "make check-format  fail, showing the difference, where a source is not in it"
	@echo "make clean    remove the build folders"

deps:
	@scripts/install-deps build

# First configured for the program alone; test and bench turn their parts on.
$(BUILD)/build.ninja:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null

configure: deps $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/bin/tonavelle

tests-built: configure
	@scripts/install-deps test
	@cmake $(BUILD) -DBUILD_TESTING=ON -DTONAVELLE_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Ends with the cases that skipped and why.
test: tests-built
	@cd $(BUILD) && rm -f cases.xml && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
		ctest --output-on-failure -j $(TEST_JOBS) --output-junit cases.xml; status=$$?; \
		$(CURDIR)/scripts/skipped-cases cases.xml; exit $$status

# The cases that meet real servers and desktops, N times on a busy machine.
test-repeat: tests-built
	@scripts/test-repeat $(BUILD) $(N) $(BUSY) '$(REPEAT_LABELS)' $(TEST_JOBS)

bench: configure
	@scripts/install-deps bench
	@cmake $(BUILD) -DTONAVELLE_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@$(BUILD)/bench/media_bench 2>/dev/null
	@$(BUILD)/bench/sound_bench 2>/dev/null
	@$(BUILD)/bench/startup 2>/dev/null
	@$(BUILD)/bench/answer_bench 2>/dev/null

# Any sanitizer report fails the run; the options are built into the binaries.
sanitize:
	@scripts/install-deps test
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONAVELLE_SANITIZE=ON \
		-DTONAVELLE_WERROR=$(WERROR) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && rm -f cases.xml && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
		ctest --output-on-failure -j $(TEST_JOBS) --output-junit cases.xml; status=$$?; \
		$(CURDIR)/scripts/skipped-cases cases.xml; exit $$status

soak: tests-built
	@$(BUILD)/tests/tonavelle_soak $(SOAK_ANSWERS) --check

# Built apart, with the distribution's hardening flags (fortify, stack
# protector, relro and bindnow; PIE is the compiler's default), stripped.
package:
	@scripts/install-deps package
	@DEB_BUILD_MAINT_OPTIONS=hardening=+all; export DEB_BUILD_MAINT_OPTIONS; \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
		cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@cd $(PACKAGE_BUILD) && cpack -G DEB >/dev/null
	@ls $(PACKAGE_BUILD)/tonavelle_*.deb
	@lintian --info $(PACKAGE_BUILD)/tonavelle_*.deb

# What Orca says, headless, over the first exercise: the controls and the
# result of each answer.
screen-reader-check: build
	@scripts/install-deps screen-reader
	@tools/screen_reader/check.sh $(BUILD)/bin/tonavelle 2>/dev/null

# The desktop pictures come from the tests' headless gnome-shell and KWin.
screenshots: tests-built
	@$(BUILD)/tools/screenshots/screenshots $(BUILD)/bin docs/screenshots
	@$(BUILD)/tools/screenshots/screenshots $(BUILD)/bin docs/screenshots --menu-2x
	@$(BUILD)/tools/screenshots/screenshots $(BUILD)/bin docs/screenshots --menu-1.5x
	@$(BUILD)/tests/tonavelle_desktop_screenshots gnome-shell $(BUILD)/bin docs/screenshots gnome
	@$(BUILD)/tests/tonavelle_desktop_screenshots kwin $(BUILD)/bin docs/screenshots plasma
	@$(BUILD)/tests/tonavelle_desktop_screenshots kwin $(BUILD)/bin docs/screenshots plasma-1366x768-125 1366x768 1.25
	@$(BUILD)/tests/tonavelle_desktop_screenshots kwin $(BUILD)/bin docs/screenshots plasma-dark scheme=breeze-dark
	@$(BUILD)/tests/tonavelle_desktop_screenshots gnome-shell $(BUILD)/bin docs/screenshots gnome-1024x600 1024x600

media-report: build
	@cat $(BUILD)/recordings.md
	@$(BUILD)/tools/media_report/media_report $(BUILD)/bin $(BUILD)/recordings.md docs $(BUILD)/recordings-as-rendered

# Copies an existing build, so that sudo make install after make builds
# nothing as root in the user's folder.
install:
	@test -x $(BUILD)/bin/tonavelle || { echo "make install: nothing built yet; run make first" >&2; exit 1; }
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Everything make install listed in its manifest, the bin/ link included.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "make uninstall: no install manifest in $(BUILD)" >&2; exit 1; }
	@xargs -d '\n' rm -fv < $(BUILD)/install_manifest.txt
	@rmdir --ignore-fail-on-non-empty $(PREFIX)/lib/tonavelle 2>/dev/null || true

# The C++ sources git knows, in the house style; clang-format 19 by name, since
# another version reads the same file differently (Debian 12 and 13 both carry it).
FORMAT_SOURCES = git ls-files -z '*.cpp' '*.h'

format:
	@scripts/install-deps format
	@$(FORMAT_SOURCES) | xargs -0 clang-format-19 -i

check-format:
	@scripts/install-deps format
	@$(FORMAT_SOURCES) | xargs -0 clang-format-19 --dry-run --Werror

# Long runs: each fuzzer starts from the kept corpus (fuzz/corpus/<kind>), and
# the inputs that reach something new are merged into it (-merge=1 keeps what
# is there: seeds and reproducers), to be committed.
fuzz:
	@scripts/install-deps fuzz
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++-19 -DTONAVELLE_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	@for kind in bmp jpeg rtf wav; do \
		mkdir -p $(FUZZ_BUILD)/corpus/$$kind $(FUZZ_BUILD)/artifacts; \
		echo "fuzzing $$kind for $(FUZZ_SECONDS) s"; \
		QT_QPA_PLATFORM=offscreen $(FUZZ_BUILD)/fuzz/fuzz_$$kind -max_total_time=$(FUZZ_SECONDS) \
			-max_len=65536 -rss_limit_mb=2048 -malloc_limit_mb=512 -dict=fuzz/dict/$$kind.dict \
			-artifact_prefix=$(FUZZ_BUILD)/artifacts/$$kind- -print_final_stats=1 \
			$(FUZZ_BUILD)/corpus/$$kind fuzz/corpus/$$kind 2>$(FUZZ_BUILD)/fuzz_$$kind.log \
			|| { tail -40 $(FUZZ_BUILD)/fuzz_$$kind.log; exit 1; }; \
		grep -aE "^#[0-9]+ *DONE|stat::number_of_executed_units" $(FUZZ_BUILD)/fuzz_$$kind.log | tail -2; \
		QT_QPA_PLATFORM=offscreen $(FUZZ_BUILD)/fuzz/fuzz_$$kind -merge=1 -max_len=65536 \
			fuzz/corpus/$$kind $(FUZZ_BUILD)/corpus/$$kind 2>&1 | grep -a "MERGE-OUTER: .* new files"; \
	done

clean:
	@rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD) $(PACKAGE_BUILD)
