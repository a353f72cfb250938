# The small study the cluster tests run by every route. Sourced; needs SAMPLES_DIR.

# write_study FILE MAX_ITER REPLICATES: a study of two mutation settings on the 128 x 128
# sample, 2 x REPLICATES runs of MAX_ITER iterations, the picture copied beside FILE.
write_study() {
    local file=$1 max_iter=$2 replicates=$3
    mkdir -p "$(dirname "$file")"
    cp "$SAMPLES_DIR/prueba.jpg" "$(dirname "$file")/prueba.jpg"
    cat >"$file" <<TOML
pictures = ["prueba.jpg"]
replicates = $replicates
seed = 15

[base]
max_iter = $max_iter
tolerated_error = 0
chrom_mode = 2

[sweep]
p_mut = [[0.007, 0.007], [0.05, 0.05]]
TOML
}

# The number of records in study folder DIR.
count_records() {
    local n=0 f
    for f in "$1"/runs/*.toml; do
        [ -e "$f" ] && n=$((n + 1))
    done
    echo "$n"
}
