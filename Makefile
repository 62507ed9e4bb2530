# Top-level entry points: `make test` and `make run` do all the set-up on a
# fresh machine (Debian packages through apt-get; the browser tests' npm
# tools through npm ci from their lock file).
BUILD   ?= build
JOBS    ?= $(shell nproc)
ROOT    ?= $(if $(CONSOLE_ROOT),$(CONSOLE_ROOT),$(CURDIR)/$(BUILD)/console)
# `make run` serves HTTPS on LISTEN and redirects plain HTTP on LISTEN_HTTP
# to it; both are written into the root's config/console.conf when given
# (the defaults there: 127.0.0.1:8443 and 127.0.0.1:8080).
LISTEN      ?=
LISTEN_HTTP ?=
CTL      = $(BUILD)/consolectl --root $(ROOT)
DEMO_CLIENTS ?= 2000
# The encrypted request `make run` prints: a new group below the root group.
DEMO_GROUP = <Group><GroupName>Made by curl</GroupName><ParentGroupID>1</ParentGroupID></Group>

DEB_PACKAGES = g++ cmake make pkg-config libxml2-dev libsqlite3-dev sqlite3 libicu-dev \
               zlib1g-dev liblzma-dev libcli11-dev nlohmann-json3-dev libgtest-dev \
               libgmock-dev libbenchmark-dev lighttpd curl wrk libssl-dev faketime python3 time \
               libldap-dev slapd ldap-utils openssl \
               libsmbclient-dev samba smbclient openssh-server openssh-client iproute2 \
               clang-16 libclang-rt-16-dev \
               libsodium-dev chromium chromium-driver python3-selenium \
               libpq-dev postgresql \
               lighttpd-mod-openssl testssl.sh libnss3-tools systemd

# The browser tests' npm tools (axe-core, injected into every page), at the
# versions of the lock file; npm itself from Debian when the machine has none.
NPM_DIR = tests/browser/npm

# The fuzz build (clang, libFuzzer) and the sanitizer build (g++ with
# AddressSanitizer and UndefinedBehaviorSanitizer) have build directories of
# their own, so the normal build keeps its compiler and flags.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
# What `make test` gives each fuzz target: a short run from the kept corpus.
CI_FUZZ_SECONDS ?= 20
ASAN_BUILD   ?= build-asan
# Alignment is not checked: the stored records are packed byte layouts whose
# UTF-16 and 32-bit fields sit at odd offsets, and the code reads and writes
# them in place (to be mended record by record; until then every access
# would stop the run). Nor is the dynamic type of objects: the report module
# is built without RTTI by design, so every call through its interface
# would look like one on an object of the wrong type.
SANITIZE      = -fsanitize=address,undefined -fno-sanitize=alignment,vptr \
                -fno-sanitize-recover=undefined \
                -fno-omit-frame-pointer
# verify_asan_link_order=0: the tests that pin the clock preload libfaketime
# into a sanitized program, which the sanitizer otherwise refuses.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:verify_asan_link_order=0 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps build test run bench clean format fuzz fuzz-build asan-test asan-unit-test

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
	@command -v npm >/dev/null || { SUDO=$$( [ "$$(id -u)" -eq 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq npm; }
	@[ $(NPM_DIR)/node_modules/.package-lock.json -nt $(NPM_DIR)/package-lock.json ] || \
	  (cd $(NPM_DIR) && npm ci --ignore-scripts --no-audit --no-fund)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONSOLE_WERROR=ON

# Warnings are errors in the normal build (gcc): a directory configured
# before the option existed gets it on the next build. The fuzz and
# sanitizer builds leave it off.
build: $(BUILD)/CMakeCache.txt
	@grep -q '^CONSOLE_WERROR:BOOL=ON$$' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCONSOLE_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) fuzz FUZZ_SECONDS=$(CI_FUZZ_SECONDS)
	$(MAKE) asan-unit-test

# `make fuzz [FUZZ_SECONDS=60] [FUZZ_TARGETS="fuzz_params ..."]`: every
# target for FUZZ_SECONDS, with its executions, coverage and findings.
$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONSOLE_FUZZ=ON

fuzz-build: deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The whole suite built and run under the sanitizers (the CGI programs
# linked dynamically: the sanitizer runtimes are shared libraries).
$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONSOLE_STATIC_CGI=OFF \
	  -DCMAKE_C_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE)"

asan-test: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 1200

# The unit tests alone under the sanitizers (what `make test` runs).
asan-unit-test: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target unit_tests clientmanager_unit_tests
	cd $(ASAN_BUILD)/tests && $(SANITIZER_ENV) ./unit_tests --gtest_brief=1 && \
	  $(SANITIZER_ENV) ./clientmanager_unit_tests --gtest_brief=1

# Serves the console root ROOT over HTTPS on loopback in the foreground
# (Ctrl-C stops it), with the certificate of the console's own CA, whose
# file it prints for curl and browsers to trust. A new root is made and,
# where consolectl can, filled with demonstration clients; an existing one
# is kept and gets fresh programs (and a certificate if it has none).
run: deps
	$(MAKE) build
	@set -e; \
	first=""; \
	conf="$(ROOT)/config/console.conf"; \
	if [ -f "$$conf" ]; then \
	  echo "console root $(ROOT): kept"; \
	  $(CTL) install-programs; \
	  $(CTL) migrate >/dev/null; \
	  [ -f "$(ROOT)/config/tls/server.crt" ] || $(CTL) tls make; \
	else \
	  $(CTL) init; \
	  if $(CTL) demo --help >/dev/null 2>&1; then \
	    $(CTL) demo --clients $(DEMO_CLIENTS); \
	  else \
	    echo "note: this consolectl has no demo command: the console starts without clients"; \
	  fi; \
	fi; \
	for pair in "listen=$(LISTEN)" "listen_http=$(LISTEN_HTTP)"; do \
	  key=$${pair%%=*}; value=$${pair#*=}; [ -n "$$value" ] || continue; \
	  if grep -q "^$$key *=" "$$conf"; then sed -i "s|^$$key *=.*|$$key = $$value|" "$$conf"; \
	  else echo "$$key = $$value" >>"$$conf"; fi; \
	done; \
	if ! $(CTL) user list | grep -q '^admin	'; then first=$$($(CTL) user add admin --type 0 --generate); fi; \
	session=$$($(CTL) session new --user admin); \
	form=$$($(CTL) encrypt --form '$(DEMO_GROUP)'); \
	listen=$$($(CTL) tls show | sed -n 's/^listen: //p'); \
	case $$listen in 0.0.0.0:*) listen=127.0.0.1:$${listen##*:} ;; "[::]":*) listen="[::1]:$${listen##*:}" ;; esac; \
	ca=$$(cd "$(ROOT)" && pwd -P)/config/tls/ca.crt; \
	url=https://$$listen/cgi-bin; \
	echo; \
	echo "open:    https://$$listen/console/"; \
	echo "trust:   $$ca   (the console's own CA: import it into the browser, or curl --cacert)"; \
	if [ -n "$$first" ]; then \
	  echo "sign in: admin / $$first   (shown once; change it with: $(CTL) user passwd admin --password-stdin)"; \
	else \
	  echo "sign in: admin, with the password printed when this console was made ($(CTL) user passwd admin --generate sets a new one)"; \
	fi; \
	echo; \
	echo "programs: $$url/hubdesk.cgi and $$url/fieldkit.cgi"; \
	echo "script session: $$session"; \
	echo "  curl -sS --cacert $$ca '$$url/hubdesk.cgi?req=GetClientListInXml&session=$$session&xml=%3Cr%3E%3CGroupID%3E0%3C%2FGroupID%3E%3CPageName%3Eclients%3C%2FPageName%3E%3C%2Fr%3E'"; \
	echo "  curl -sS --cacert $$ca --data 'req=creategroup&session=$$session&$$form' $$url/hubdesk.cgi"; \
	echo; \
	exec deploy/serve "$(ROOT)" --foreground

# deps too: the HTTP rows need wrk and lighttpd.
bench: deps
	$(MAKE) build
	bench/run $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD)
