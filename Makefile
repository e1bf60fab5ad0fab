# The two set-up commands: `make run` builds and runs the model in batch,
# `make test` builds and runs every test.  Both install what is missing.
PACKAGES := g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libffi-dev libtirpc-dev libboost-context-dev valgrind bison flex
JOBS := $(shell nproc)

.PHONY: run test deps build build-debug clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

build-debug: deps
	cmake -S . -B build-O0 -DCMAKE_BUILD_TYPE=Debug -DKEL_BENCH=OFF >/dev/null
	cmake --build build-O0 -j $(JOBS)

build-ubsan: deps
	cmake -S . -B build-ubsan -DCMAKE_BUILD_TYPE=Debug -DKEL_BENCH=OFF -DKEL_SANITIZE=undefined >/dev/null
	cmake --build build-ubsan -j $(JOBS)

run: build
	build/tarnwick -sta tarnwick.sta -tab tarnwick.tab
	@echo "statistics file: $$(pwd)/tarnwick.sta"
	@echo "tab-separated report: $$(pwd)/tarnwick.tab"

# Release (-O2) and Debug (-O0) builds must both pass; the unit tests also run
# under UBSan and valgrind memcheck.
test: build build-debug build-ubsan
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-O0 && ctest --output-on-failure -j $(JOBS)
	cd build-ubsan && ctest --output-on-failure -j $(JOBS)
	valgrind --error-exitcode=1 --leak-check=no -q --suppressions=tests/valgrind.supp build-O0/tests/kel_tests --gtest_brief=1

clean:
	rm -rf build build-O0 build-ubsan
