# Shared part of the checks that run one of Ardour's plug-in scanners (a real
# host's loader) on a built plug-in. Source it, then call
#   run_ardour_scanner SCANNER_NAME PLUGIN_PATH
# which sets $output to what the scanner printed and $work to a private
# folder holding its cache, exits 77 (skipped) when Ardour is not installed
# (1 when VOXTREL_REQUIRE_HOST_SCAN is 1: the test command sets it, so there
# a missing scanner fails), and fails on a bad exit status or on any error or
# warning the scanner reports. `fail MESSAGE` ends the check as failed.

fail() {
  echo "FAILED: $*"
  exit 1
}

run_ardour_scanner() {
  local name=$1 plugin=$2
  local skip=77
  [ "${VOXTREL_REQUIRE_HOST_SCAN:-0}" = 1 ] && skip=1

  local scanner=""
  if command -v dpkg >/dev/null 2>&1; then
    scanner=$(dpkg -L ardour 2>/dev/null | grep "/$name\$" | head -n 1)
  fi
  if [ -z "$scanner" ] || [ ! -x "$scanner" ]; then
    echo "Ardour's $name is not installed (Debian package ardour)"
    exit $skip
  fi
  # The scanner links Ardour's private libraries, which live beside it.
  local libdir
  libdir=$(dirname "$scanner")

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The scanner writes its cache under the user's cache folder; keep it private.
  output=$(HOME="$work" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
    LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    timeout 120 "$scanner" --force --verbose "$plugin" 2>&1)
  local status=$?
  echo "$output"

  [ $status -eq 0 ] || fail "scanner exited with status $status"
  if grep -qiE '\[(error|warning)\]' <<<"$output"; then
    fail "the scanner reported errors or warnings"
  fi
}

# Checks that the scanner found exactly one plug-in record <TAG ...> holding
# every one of the given attribute texts.
expect_one_record() {
  local tag=$1
  shift
  local count
  count=$(grep -c "<$tag " <<<"$output")
  [ "$count" -eq 1 ] || fail "expected one plug-in, found $count"
  local info
  info=$(grep "<$tag " <<<"$output")
  local field
  for field in "$@"; do
    grep -qF "$field" <<<"$info" || fail "missing $field in: $info"
  done
}
