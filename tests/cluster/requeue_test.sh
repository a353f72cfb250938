#!/usr/bin/env bash
# A one-node Slurm started here (munged, slurmctld, slurmd on 127.0.0.1): each task of the
# job array written by `tarnix-study slurm` gets, in the middle of a run, the warning the
# scheduler sends before a time limit (SIGUSR1 to the batch shell, as --signal=B:USR1
# asks, sent here with scancel as slurmctld sends it); its runs save their state, the
# task puts itself back in the queue, runs again and goes on from the states. The array
# ends with every record, the same as a local uninterrupted `run -j 2`, and leaves no
# saved state or claim behind.
# Needs TARNIX_STUDY and SAMPLES_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/daemons.sh"
source "$here/study.sh"

work=$(mktemp -d /tmp/tarnix-requeue.XXXXXX)
cleanup() {
    if [ -n "${SLURM_CONF:-}" ] && [ -n "${job:-}" ]; then
        scancel "$job" 2>/dev/null || true
    fi
    stop_daemons
    rm -rf "$work"
}
trap cleanup EXIT

# wait_until SECONDS WHAT COMMAND...: runs COMMAND until it succeeds; fails saying WHAT
# after SECONDS.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if ((SECONDS >= deadline)); then
            echo "no llegó en ${seconds} s: $what" >&2
            squeue -a -j "$job" -o '%i %T %r' >&2 || true
            cat "$dir"/slurm/*.out >&2 || true
            # What the scheduler knows of each task and what it did, for the next reader.
            local task
            for task in 1 2; do
                scontrol show job "${job}_$task" >&2 || true
            done
            tail -n 60 "$work/slurm/slurmctld.log" >&2 || true
            return 1
        fi
        sleep 0.2
    done
}

start_slurm "$work"

study="$work/estudio/estudio.toml"
# Two runs of several seconds each, one for each task, so that the warning falls in the
# middle of one: a task with a run after its first could be warned between the two, with
# rightly nothing to save.
write_study "$study" 600000 1
local_dir="$work/local"
dir="$work/estudio/cola"

say "el estudio en local, -j 2, sin interrupciones"
"$TARNIX_STUDY" run "$study" --out "$local_dir" -j 2 >/dev/null

say "el vector de trabajos, avisado a mitad de una ejecución de cada tarea"
"$TARNIX_STUDY" plan "$study" --out "$dir" >/dev/null
"$TARNIX_STUDY" slurm "$dir" --tasks 2 --cpus-per-task 1 --partition estudio --time 10:00 >/dev/null
grep -qx '#SBATCH --signal=B:USR1@120' "$dir/tarnix.sbatch"
grep -qx '#SBATCH --requeue' "$dir/tarnix.sbatch"
job=$(cd "$work" && sbatch --parsable "$dir/tarnix.sbatch")
job=${job%%;*}

# Both tasks are in the middle of their run when both are running and each run is held
# by its run-one (one per task, -j 1): its claim names its process, which takes a stop
# from then on by saving its run's state. The test waits for that record, not for time.
holds_claim() {
    local pid=$1 claim
    for claim in "$dir"/runs/*.claim.*; do
        [ -f "$claim" ] || continue
        head -n 1 "$claim" | grep -qx released && continue
        grep -qx "pid $pid" "$claim" && return 0
    done
    return 1
}
both_running() {
    [ "$(squeue -h -j "$job" -t R -o %i | wc -l)" -eq 2 ] || return 1
    local pids pid
    pids=$(pgrep -f -- "run-one $dir ")
    [ "$(echo "$pids" | grep -c .)" -eq 2 ] || return 1
    for pid in $pids; do
        holds_claim "$pid" || return 1
    done
}
wait_until 120 "las dos tareas ejecutando" both_running
for task in 1 2; do
    scancel --batch --signal=USR1 "${job}_$task"
done
# Slurm holds a requeued job for two minutes (its BeginTime); here it may start at once.
pending_again() {
    squeue -h -j "${job}_$1" -t PD -o %i | grep -q .
}
for task in 1 2; do
    wait_until 60 "la tarea $task de vuelta a la cola" \
        grep -q "tarea ${job}_$task de vuelta a la cola" "$dir/slurm/${job}_$task.out"
    wait_until 60 "la tarea $task pendiente" pending_again "$task"
    scontrol update JobId="${job}_$task" StartTime=now
done
say "las dos tareas, de vuelta a la cola; hasta que terminen"
# The end of the array, seen in the tasks themselves: each one's output holds the last
# line of its runner's second start, and the queue, answering, holds none of them. An
# squeue that does not answer (a busy slurmctld) says nothing on its standard output,
# which is not an empty queue.
second_start_ended() {
    sed -n '/de vuelta a la cola/,$p' "$dir/slurm/${job}_$1.out" | grep -q '^Terminado: '
}
array_ended() {
    local queued
    # Every job the scheduler still holds, by its array's id: asking for the array by
    # its id fails once the array's own record is gone, which is not an answer.
    queued=$(squeue -h -a -r -o %F) || return 1
    queued=$(echo "$queued" | grep -x "$job" || true)
    [ -z "$queued" ] && second_start_ended 1 && second_start_ended 2
}
wait_until 400 "el final del vector" array_ended

# Each task, started again, went on from the states its runs saved on the warning.
for task in 1 2; do
    grep -q "sigue desde su estado guardado" "$dir/slurm/${job}_$task.out" || {
        echo "la tarea $task no siguió desde un estado guardado:" >&2
        cat "$dir/slurm/${job}_$task.out" >&2
        exit 1
    }
done
left=$(find "$dir/runs" -name '*.estado*' -o -name '*.claim*')
[ -z "$left" ] || { echo "quedan estados o reservas: $left" >&2; exit 1; }
python3 "$here/same_records.py" "$local_dir" "$dir"
