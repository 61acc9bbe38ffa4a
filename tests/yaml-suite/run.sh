#!/usr/bin/env bash
# The YAML test suite on its own: prints the three figures and the cases not passed.
# The same test also runs as part of the unit tests (native and under Wine); this
# script runs it once more from the native build so that its figures have a log of
# their own. Needs build/asan (scripts/test.sh builds it) and node_modules.
set -uo pipefail
cd "$(dirname "$0")/../.."
exec build/asan/unit_tests --gtest_filter='YamlSuite.*'
