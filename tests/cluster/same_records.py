#!/usr/bin/env python3
"""Checks that two study folders hold the same runs with the same results.

  same_records.py DIR_A DIR_B

Every planned run must have a record in both folders, each "ok"; the records must agree
in every field but the times and the memory (wall_s, cpu_s, max_rss_kib), and the
trajectories must be the same bytes. Prints each difference and exits 1 when there is one.
"""
import csv
import pathlib
import sys
import tomllib

MEASURED = {"wall_s", "cpu_s", "max_rss_kib"}


def without_measures(value):
    if isinstance(value, dict):
        return {k: without_measures(v) for k, v in value.items() if k not in MEASURED}
    if isinstance(value, list):
        return [without_measures(v) for v in value]
    return value


def planned_ids(folder):
    with open(folder / "plan.csv", newline="") as f:
        return [row["id"] for row in csv.DictReader(f)]


def main():
    a, b = (pathlib.Path(p) for p in sys.argv[1:3])
    problems = []
    ids = planned_ids(a)
    if planned_ids(b) != ids:
        problems.append("los planes difieren")
    for run_id in ids:
        records = []
        for folder in (a, b):
            path = folder / "runs" / f"{run_id}.toml"
            if not path.exists():
                problems.append(f"{path}: falta")
                continue
            record = tomllib.loads(path.read_text())
            if record.get("status") != "ok":
                problems.append(f"{path}: status = {record.get('status')!r}")
            records.append(without_measures(record))
        if len(records) != 2:
            continue
        if records[0] != records[1]:
            keys = sorted(set(records[0]) | set(records[1]))
            differing = [k for k in keys if records[0].get(k) != records[1].get(k)]
            problems.append(f"{run_id}: los registros difieren en {', '.join(differing)}")
        trajectories = [(folder / "runs" / f"{run_id}.dat") for folder in (a, b)]
        if not all(t.exists() for t in trajectories):
            problems.append(f"{run_id}: falta una trayectoria")
        elif trajectories[0].read_bytes() != trajectories[1].read_bytes():
            problems.append(f"{run_id}: las trayectorias difieren")
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print(f"{len(ids)} ejecuciones, los mismos registros en {a} y {b}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
