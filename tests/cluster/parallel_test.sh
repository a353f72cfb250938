#!/usr/bin/env bash
# GNU parallel with two hosts, this machine (":") and a loopback sshd started here: the
# commands of `tarnix-study jobs`, the parallel run killed mid-way with its running
# jobs, resumed from its job log, end with the same records as a local `run -j 2`; the
# list of `jobs` stays the same, `jobs --pending` ends empty.
# Needs TARNIX_STUDY and SAMPLES_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/daemons.sh"
source "$here/study.sh"

work=$(mktemp -d /tmp/tarnix-parallel.XXXXXX)
parallel_pid=""
cleanup() {
    [ -n "$parallel_pid" ] && kill -KILL "$parallel_pid" 2>/dev/null
    stop_daemons
    rm -rf "$work"
}
trap cleanup EXIT

start_sshd "$work"

# A folder name a shell must be given quoted, on both hosts.
study="$work/it's 100% a study/estudio.toml"
write_study "$study" 30000 6
local_dir="$work/local"
shared_dir="$work/it's 100% a study/compartido"

say "el estudio en local, -j 2"
"$TARNIX_STUDY" run "$study" --out "$local_dir" -j 2 >/dev/null
total=$(count_records "$local_dir")
[ "$total" -eq 12 ] || { echo "se esperaban 12 registros locales, hay $total" >&2; exit 1; }

say "el estudio con GNU parallel en : y loopback"
"$TARNIX_STUDY" plan "$study" --out "$shared_dir" >/dev/null
"$TARNIX_STUDY" jobs "$shared_dir" >"$work/jobs.txt"
printf '1/:\n1/loopback\n' >"$work/hosts"
parallel_options=(--ssh "ssh -F $SSH_CONFIG" --sshloginfile "$work/hosts" --joblog "$work/joblog")
parallel "${parallel_options[@]}" <"$work/jobs.txt" >"$work/parallel.out" 2>&1 &
parallel_pid=$!
until [ "$(count_records "$shared_dir")" -ge 3 ]; do
    kill -0 "$parallel_pid" 2>/dev/null || { echo "parallel terminó antes de matarlo" >&2; cat "$work/parallel.out" >&2; exit 1; }
    sleep 0.05
done
# parallel is stopped first, so that it starts no job while its jobs are listed; they
# are listed once it is seen stopped. Each job is its own process group: a local run, or
# the ssh client of a remote one (its remote side ends when the connection does).
kill -STOP "$parallel_pid"
for _ in $(seq 200); do
    case "$(ps -o stat= -p "$parallel_pid" 2>/dev/null)" in T*) break ;; esac
    sleep 0.05
done
case "$(ps -o stat= -p "$parallel_pid")" in
    T*) ;;
    *) echo "parallel no se detuvo" >&2; exit 1 ;;
esac
jobs_running=$(ps -o pid= --ppid "$parallel_pid" || true)
kill -KILL "$parallel_pid"
for job in $jobs_running; do
    kill -KILL -- "-$job" 2>/dev/null || kill -KILL "$job" 2>/dev/null || true
done
wait "$parallel_pid" 2>/dev/null || true
parallel_pid=""
# The runs counted are those no process of this test is still doing, here or on the
# loopback host.
study_runs() { pgrep -f -- "run-one $shared_dir " || true; }
for _ in $(seq 600); do
    [ -z "$(study_runs)" ] && break
    sleep 0.05
done
[ -z "$(study_runs)" ] || { echo "quedan ejecuciones en marcha tras matar parallel" >&2; exit 1; }
done_before=$(count_records "$shared_dir")
say "parallel matado con $done_before de $total registros y $(echo $jobs_running | wc -w) trabajos en curso"
[ "$done_before" -lt "$total" ] || { echo "todo estaba hecho antes de matar parallel" >&2; exit 1; }

say "parallel --resume-failed"
parallel "${parallel_options[@]}" --resume-failed <"$work/jobs.txt" >>"$work/parallel.out" 2>&1
grep -q "	loopback	" "$work/joblog" || { echo "ningún trabajo fue a loopback" >&2; cat "$work/joblog" >&2; exit 1; }

python3 "$here/same_records.py" "$local_dir" "$shared_dir"
left=$("$TARNIX_STUDY" jobs --pending "$shared_dir")
[ -z "$left" ] || { echo "jobs --pending da órdenes con todo hecho:" >&2; echo "$left" >&2; exit 1; }
[ "$("$TARNIX_STUDY" jobs "$shared_dir")" = "$(cat "$work/jobs.txt")" ] ||
    { echo "jobs cambió su lista" >&2; exit 1; }
