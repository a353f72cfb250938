"""The statistics of statistics_test.cpp by NumPy, SciPy and statsmodels.

Usage: python3 statistics_reference.py REQUESTS
Each line of REQUESTS is one request, numbers separated by blanks:
  summary V...            n, median, q1, q3, mean, sd, min, max (values that are not
                          numbers left out)
  ranksum X... | Y...     U of X and the two-sided p-value (normal approximation, tie and
                          continuity corrections)
  holm P...               Holm's adjusted p-values, in the given order
  friedman B1... ; B2...  one block per picture, one value per setting: the statistic,
                          the p-value (chi-square) and the average rank of each setting
  friedman_exact B1... ; B2...
                          the exact p-value and the smallest attainable one, by going
                          through every order of every block's ranks (nan nan when
                          there are more than a million)
Prints one line per request, every number as repr() writes it.
"""
import itertools
import math
import sys
import warnings

import numpy as np
from scipy import stats
from statsmodels.stats.multitest import multipletests


def numbers(words):
    return np.array([float(w) for w in words], dtype=np.float64)


def summary(values):
    v = values[~np.isnan(values)]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the sd of one value is not a number, said quietly
        return [len(v), np.median(v), np.percentile(v, 25), np.percentile(v, 75),
                np.mean(v), np.std(v, ddof=1), np.min(v), np.max(v)]


def rank_sum(words):
    bar = words.index("|")
    result = stats.mannwhitneyu(numbers(words[:bar]), numbers(words[bar + 1:]),
                                alternative="two-sided", method="asymptotic",
                                use_continuity=True)
    return [result.statistic, result.pvalue]


def friedman(words):
    blocks, block = [], []
    for w in words + [";"]:
        if w == ";":
            blocks.append(block)
            block = []
        else:
            block.append(float(w))
    table = np.array(blocks)  # rows: blocks, columns: treatments
    result = stats.friedmanchisquare(*table.T)
    ranks = np.array([stats.rankdata(row) for row in table]).mean(axis=0)
    return [result.statistic, result.pvalue] + list(ranks)


def parse_blocks(words):
    blocks, block = [], []
    for w in words + [";"]:
        if w == ";":
            blocks.append(block)
            block = []
        else:
            block.append(float(w))
    return np.array(blocks)


def friedman_exact(words):
    table = parse_blocks(words)
    ranks = [stats.rankdata(row) for row in table]
    orders = [sorted(set(itertools.permutations(r))) for r in ranks]
    if math.prod(len(o) for o in orders) > 1_000_000:
        return [math.nan, math.nan]

    def squares(rows):
        return round(sum(4 * s * s for s in np.sum(rows, axis=0)))

    observed = squares(ranks)
    outcomes = [squares(rows) for rows in itertools.product(*orders)]
    top = max(outcomes)
    total = len(outcomes)
    return [sum(o >= observed for o in outcomes) / total,
            sum(o == top for o in outcomes) / total]


def main():
    with open(sys.argv[1]) as requests:
        for line in requests:
            kind, *words = line.split()
            if kind == "summary":
                out = summary(numbers(words))
            elif kind == "ranksum":
                out = rank_sum(words)
            elif kind == "holm":
                out = multipletests(numbers(words), method="holm")[1]
            elif kind == "friedman":
                out = friedman(words)
            elif kind == "friedman_exact":
                out = friedman_exact(words)
            else:
                raise SystemExit("unknown request: " + kind)
            print(" ".join(repr(float(x)) for x in out))


main()
