#!/usr/bin/env bash
# A one-node Slurm started here (munged, slurmctld, slurmd on 127.0.0.1): the job array
# written by `tarnix-study slurm`, submitted with sbatch, ends with the same records as
# a local `run -j 2`; a second submission finds nothing left to run. The same shards run
# by hand, last first, end with the same records too.
# Needs TARNIX_STUDY and SAMPLES_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/daemons.sh"
source "$here/study.sh"

work=$(mktemp -d /tmp/tarnix-slurm.XXXXXX)
cleanup() {
    if [ -n "${SLURM_CONF:-}" ] && [ -n "${job:-}" ]; then
        scancel "$job" 2>/dev/null || true
    fi
    stop_daemons
    rm -rf "$work"
}
trap cleanup EXIT

start_slurm "$work"

# A folder name that needs quoting in the script, with a "%" sbatch would expand.
study="$work/it's 100% a study/estudio.toml"
write_study "$study" 20000 8
local_dir="$work/local"
shared_dir="$work/it's 100% a study/compartido"

say "el estudio en local, -j 2"
"$TARNIX_STUDY" run "$study" --out "$local_dir" -j 2 >/dev/null

say "el estudio como vector de trabajos de Slurm"
"$TARNIX_STUDY" plan "$study" --out "$shared_dir" >/dev/null
"$TARNIX_STUDY" slurm "$shared_dir" --tasks 3 --cpus-per-task 1 --partition estudio \
    --time 10:00
script="$shared_dir/tarnix.sbatch"
job=$(cd "$work" && sbatch --parsable --wait "$script") || {
    echo "el vector de trabajos terminó mal; salida de sus tareas:" >&2
    cat "$shared_dir"/slurm/*.out >&2 || true
    exit 1
}
job=${job%%;*}
tasks_out=("$shared_dir"/slurm/"${job}"_*.out)
[ "${#tasks_out[@]}" -eq 3 ] || { echo "se esperaban 3 tareas, hay ${#tasks_out[@]}" >&2; exit 1; }

python3 "$here/same_records.py" "$local_dir" "$shared_dir"

say "enviado de nuevo: nada que ejecutar"
before=$(stat -c %Y "$shared_dir"/runs/*.toml | sort | md5sum)
again=$(cd "$work" && sbatch --parsable --wait "$script")
after=$(stat -c %Y "$shared_dir"/runs/*.toml | sort | md5sum)
[ "$before" = "$after" ] || { echo "el segundo envío reescribió registros (trabajo $again)" >&2; exit 1; }

say "las mismas partes a mano, la última primero"
by_hand="$work/a mano"
"$TARNIX_STUDY" plan "$study" --out "$by_hand" >/dev/null
# Shard 3 of 3 takes the runs at places 2, 5, 8, 11 and 14 of the plan.
"$TARNIX_STUDY" run "$by_hand" --shard 3/3 -j 2 >/dev/null 2>&1
expected=$(awk -F, 'NR > 1 && (NR - 2) % 3 == 2 { print $1 }' "$by_hand/plan.csv" | sort)
got=$(cd "$by_hand/runs" && ls -- *.toml | sed 's/\.toml$//' | sort)
[ "$got" = "$expected" ] || { echo "la parte 3/3 no ejecutó sus ejecuciones: $got" >&2; exit 1; }
for shard in 1 2; do
    "$TARNIX_STUDY" run "$by_hand" --shard "$shard/3" -j 2 >/dev/null 2>&1
done
python3 "$here/same_records.py" "$local_dir" "$by_hand"
