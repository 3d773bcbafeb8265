#!/usr/bin/env bash
# Builds the desktop application's tests with ThreadSanitizer and runs the
# tests that start background jobs from several threads at once, the
# start, whose history is read beside the fonts, those
# that grow the font atlas beside its threads, some of them parked, the
# Trash count that looks at each Trash and counts it on threads of its own,
# and the History page that shows what it answers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" tsan app_shell_tests app_kit_tests app_model_tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$root/build/tsan/tests/app_shell_tests" \
  --gtest_filter='JobsStress.*:App.TheHistorysCharactersAreReadForTheAtlasOnTheGrowthsJob:HistoryPage.*-HistoryPage.PutBackRacing*' "$@"
"$root/build/tsan/tests/app_kit_tests" \
  --gtest_filter='Glyphs.NothingTheUIThreadDoesWaitsForALoweredThread:Glyphs.AScansNamesComeInOneAtlas*' "$@"
"$root/build/tsan/tests/app_model_tests" --gtest_filter='TrashCount.*' "$@"
