# Front door of the project: every target installs what is missing, then builds.
BUILD   ?= build
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc)

.PHONY: help deps configure build run test install clean

help:
	@echo "make run      install what is missing, build, start the program"
	@echo "make test     install what is missing, build, run every test headless"
	@echo "make install  install into PREFIX (default /usr/local)"
	@echo "make clean    remove the build folder"

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

configure: deps $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/bin/tonavelle

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
		ctest --output-on-failure -j $(JOBS)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	@rm -rf $(BUILD)
