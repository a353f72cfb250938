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
  a12 X... | Y...        the Vargha-Delaney A12 of X against Y, counted pair by pair
  signedrank X... | Y...  Wilcoxon's signed-rank test of the pairs (X_i, Y_i): the
                          statistic and the two-sided p-value; pairs of equal values
                          left out, exact without tied differences up to 50 pairs,
                          the normal approximation otherwise
  studentized K Q...      the distribution function of the studentized range of K
                          normal values (infinite degrees of freedom) at each Q
  bootstrap_median B V... the percentile bootstrap 95 % interval of the median, B
                          resamples (scipy.stats.bootstrap), low and high
  bootstrap_ert B POP H E ...
                          the same for the expected running time of runs given as
                          (hitting iteration or -1, evaluations made) pairs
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


def split_bar(words):
    bar = words.index("|")
    return numbers(words[:bar]), numbers(words[bar + 1:])


def a12(words):
    x, y = split_bar(words)
    greater = sum(1 for a in x for b in y if a > b)
    equal = sum(1 for a in x for b in y if a == b)
    return [(greater + 0.5 * equal) / (len(x) * len(y))]


def signed_rank(words):
    x, y = split_bar(words)
    d = x - y
    d = d[d != 0]
    ties = len(np.unique(np.abs(d))) < len(d)
    method = "exact" if len(d) <= 50 and not ties else "approx"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # "sample size too small for normal approximation"
        result = stats.wilcoxon(d, zero_method="wilcox", correction=False,
                                alternative="two-sided", method=method)
    return [result.statistic, result.pvalue, 1.0 if method == "exact" else 0.0]


def studentized(words):
    k = int(words[0])
    return [stats.studentized_range.cdf(q, k, np.inf) for q in numbers(words[1:])]


def bootstrap_median(words):
    resamples = int(words[0])
    result = stats.bootstrap((numbers(words[1:]),), np.median, n_resamples=resamples,
                             method="percentile", confidence_level=0.95,
                             random_state=np.random.default_rng(1))
    return [result.confidence_interval.low, result.confidence_interval.high]


def bootstrap_ert(words):
    resamples, pop = int(words[0]), int(words[1])
    pairs = numbers(words[2:]).reshape(-1, 2)
    reached = (pairs[:, 0] >= 0).astype(float)
    spent = np.where(reached > 0, pairs[:, 0] * pop, pairs[:, 1])

    def ert(spent, reached, axis=-1):
        return np.sum(spent, axis=axis) / np.sum(reached, axis=axis)

    with np.errstate(divide="ignore", invalid="ignore"):
        result = stats.bootstrap((spent, reached), ert, paired=True, vectorized=True,
                                 n_resamples=resamples, method="percentile",
                                 confidence_level=0.95, random_state=np.random.default_rng(1))
    return [result.confidence_interval.low, result.confidence_interval.high]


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
            elif kind == "a12":
                out = a12(words)
            elif kind == "signedrank":
                out = signed_rank(words)
            elif kind == "studentized":
                out = studentized(words)
            elif kind == "bootstrap_median":
                out = bootstrap_median(words)
            elif kind == "bootstrap_ert":
                out = bootstrap_ert(words)
            else:
                raise SystemExit("unknown request: " + kind)
            print(" ".join(repr(float(x)) for x in out))


main()
