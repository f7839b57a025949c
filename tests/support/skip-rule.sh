# The one rule for skipping, sourced by the test scripts: a test may skip only
# outside CI. CI (.ci/run) exports CI=true; "true" and "1" both count, read the
# same way as tests/support/SkipRule.h does. In CI a missing prerequisite is a
# failure, so a broken machine can never pass by skipping everything.
# Use: . "$(dirname "$0")/../support/skip-rule.sh"; skip_or_fail "no ffmpeg"

in_ci() {
    case "${CI:-}" in
        true | 1) return 0 ;;
    esac
    return 1
}

# skip_or_fail REASON: ends the script as skipped (status 77, the tests'
# SKIP_RETURN_CODE) outside CI, as failed (status 1) in CI.
skip_or_fail() {
    if in_ci; then
        echo "FAIL (CI=$CI, so no skip): $*"
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}

# require_commands NAME...: each program must be on the PATH (tools/setup.sh
# installs them); a missing one is a skip outside CI, a failure in CI.
require_commands() {
    local name
    for name in "$@"; do
        command -v "$name" >/dev/null 2>&1 || skip_or_fail "$name is not installed"
    done
}
