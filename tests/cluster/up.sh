#!/usr/bin/env bash
# Starts the loopback sshd and the one-node Slurm of the cluster tests by hand, prints
# how to reach them, and stops them when this script ends (Ctrl-C).
#   tests/cluster/up.sh [sshd|slurm|all]
set -euo pipefail
source "$(dirname "$0")/daemons.sh"
which=${1:-all}
dir=$(mktemp -d /tmp/tarnix-cluster.XXXXXX)
trap 'stop_daemons; rm -rf "$dir"' EXIT
trap 'exit 0' INT TERM
case $which in
sshd | all) start_sshd "$dir" ;;&
slurm | all) start_slurm "$dir" ;;
sshd) ;;
*) echo "uso: $0 [sshd|slurm|all]" >&2; exit 2 ;;
esac
[ -n "${SSH_CONFIG:-}" ] && echo "ssh -F $SSH_CONFIG loopback     # parallel --ssh 'ssh -F $SSH_CONFIG' -S :,loopback"
[ -n "${SLURM_CONF:-}" ] && echo "export SLURM_CONF=$SLURM_CONF"
echo "Ctrl-C para parar los demonios."
while true; do sleep 3600 & wait $!; done
