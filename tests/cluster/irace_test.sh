#!/usr/bin/env bash
# The target runner of examples/irace gives one number, the same for the same seed; irace
# with the example scenario on a tiny budget (its least, 180 runs, of 1,000 iterations
# each) calls it, ends and names a best configuration.
# Needs TARNIX_STUDY, SAMPLES_DIR and EXAMPLES_DIR.
set -euo pipefail
work=$(mktemp -d /tmp/tarnix-irace.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The target runner alone: irace's seed makes the run, the same seed the same error.
runner=$EXAMPLES_DIR/irace/target-runner
picture=$SAMPLES_DIR/prueba.jpg
cost() { TARNIX_MAX_ITER=1000 "$runner" 1 1 "$1" "$picture" p_mut0=0.05 mut_exponent=1.5; }
first=$(cost 7)
[[ $first =~ ^[0-9.e+-]+$ ]] || { echo "el target runner no dio un número: $first" >&2; exit 1; }
[ "$(cost 7)" = "$first" ] || { echo "la misma semilla dio otro error" >&2; exit 1; }
[ "$(cost 8)" != "$first" ] || { echo "otra semilla dio el mismo error" >&2; exit 1; }

irace=$(Rscript -e 'cat(system.file("bin/irace", package = "irace"))')
[ -x "$irace" ] || { echo "irace no está instalado (r-cran-irace)" >&2; exit 1; }

echo "==> irace con $EXAMPLES_DIR/irace/scenario.txt, 180 ejecuciones" >&2
TARNIX_MAX_ITER=1000 "$irace" --scenario "$EXAMPLES_DIR/irace/scenario.txt" \
    --exec-dir "$work" --max-experiments 180 --seed 15 >"$work/irace.out" 2>&1 || {
    echo "irace terminó mal:" >&2
    tail -n 40 "$work/irace.out" >&2
    exit 1
}
best=$(grep -A1 '^# Best configurations as commandlines' "$work/irace.out" | tail -n 1)
echo "mejor configuración: $best" >&2
for name in p_cross0 p_cross1 p_cross2 p_cross3 p_mut0 p_mut1 mut_exponent; do
    [[ $best =~ (^| )$name=[0-9.e-]+( |$) ]] || {
        echo "la mejor configuración no da $name:" >&2
        tail -n 40 "$work/irace.out" >&2
        exit 1
    }
done
[ -s "$work/irace.Rdata" ] || { echo "irace no dejó su registro irace.Rdata" >&2; exit 1; }
