# Sourced by the end-to-end scripts: re-runs the calling script in a private
# network namespace (and, with QUELVOX_NETNS_MOUNT=1, a private mount
# namespace too), then sets up its loopback for multicast, so that nothing the
# test sends or joins can leave the machine. Where no namespace can be made the
# script is skipped outside CI and fails in CI (skip-rule.sh).
# Use: . "$(dirname "$0")/../support/private-network.sh"; enter_private_network "$@"
. "$(dirname "${BASH_SOURCE[0]}")/skip-rule.sh"

enter_private_network() {
    if [ "${QUELVOX_IN_NETNS:-}" != 1 ]; then
        local flags=(-n) what="network"
        if [ "${QUELVOX_NETNS_MOUNT:-}" = 1 ]; then
            flags=(-n -m --propagation private) what="network and mount"
        fi
        if ! unshare "${flags[@]}" true 2>/dev/null; then
            skip_or_fail "no private $what namespace can be made"
        fi
        exec unshare "${flags[@]}" env QUELVOX_IN_NETNS=1 "$0" "$@"
    fi
    ip link set lo up
    ip link set lo multicast on
    ip route add 224.0.0.0/4 dev lo src 127.0.0.1
}
