# Top-level entry points: `make test` and `make run` do all the set-up on a
# fresh machine (Debian packages through apt-get, nothing else downloaded).
BUILD   ?= build
JOBS    ?= $(shell nproc)
ROOT    ?= $(if $(CONSOLE_ROOT),$(CONSOLE_ROOT),$(CURDIR)/$(BUILD)/console)

DEB_PACKAGES = g++ cmake make pkg-config libxml2-dev libsqlite3-dev sqlite3 libicu-dev \
               zlib1g-dev liblzma-dev libcli11-dev nlohmann-json3-dev libgtest-dev \
               libgmock-dev libbenchmark-dev lighttpd curl wrk

.PHONY: all deps build test run bench clean format

all: build

# Idempotent: installs only what is missing, so a second run costs a dpkg query.
deps:
	@missing=$$(for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  SUDO=$$( [ "$$(id -u)" -eq 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: deps
	$(MAKE) build
	@echo
	@echo "Programs built in $(BUILD)/. To make a console root and open a session:"
	@echo "  $(BUILD)/consolectl init --root $(ROOT)"
	@echo "  $(BUILD)/consolectl --root $(ROOT) session new --user admin"
	@echo "Then run a request by hand, e.g.:"
	@echo "  CONSOLE_ROOT=$(ROOT) REQUEST_METHOD=GET QUERY_STRING='req=ping&session=N' $(BUILD)/tests/spine/spinetest.cgi"

bench: build
	bench/run $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
