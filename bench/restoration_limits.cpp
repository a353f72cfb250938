// The full model's error and its exact minimum; see restoration_limits.h.
//
// Only the m x n inner pixels are unknowns. The frame is 255 in every candidate and in
// Kx, so the frame's squared differences are a constant, and the five-point mean of an
// inner pixel is A x + b: A the mean with the frame taken as 0 (symmetric), b what the
// frame's 255 adds. With z = y - b on the inner pixels the error is, up to the constant
// and the factor 1 / N^2,
//     f(x) = |A x - z|^2 + lambda R(x).
//
// The certified gap. For the squared Laplacian f is smooth and g = grad f(x); for total
// variation the primal-dual solver carries p with |p_e| <= lambda on every pair, so that
// lambda |D x|_1 >= <p, D x> for every x and f >= h, h(x) = |A x - z|^2 + <D^T p, x>, with
// g = grad h(x) and c = lambda |D x|_1 - <p, D x> >= 0 at the solver's x. Then
// f(x) - min f <= c + h(x) - min h, and h(x) - min h is at most |g|^2 / 4 when A is the
// identity (h is then 2-strongly convex: the duality gap of the problem) and at most
// |g| |x - x*| otherwise, where |x - x*| is bounded by the gray range's diameter,
// 255 sqrt(m n) (the minimum lies in the gray range up to a rounding).
#include "restoration_limits.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

using Vec = std::vector<double>;

struct Grid {
    int m = 0, n = 0;  // inner rows and columns
    int size() const { return m * n; }
    int pairs() const { return m * (n - 1) + (m - 1) * n; }
};

Grid grid_of(const LimitProblem& p) {
    return {p.rows - 2, p.cols - 2};
}

double dot(const Vec& a, const Vec& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        s += a[i] * b[i];
    }
    return s;
}

// out = A x: the identity, or the five-point mean with the frame taken as 0.
void apply_mean(const Grid& g, int mode, const Vec& x, Vec& out) {
    out.resize(x.size());
    if (mode == 0) {
        out = x;
        return;
    }
    for (int r = 0; r < g.m; ++r) {
        for (int c = 0; c < g.n; ++c) {
            const int i = r * g.n + c;
            double s = x[i];
            if (r > 0)
                s += x[i - g.n];
            if (r < g.m - 1)
                s += x[i + g.n];
            if (c > 0)
                s += x[i - 1];
            if (c < g.n - 1)
                s += x[i + 1];
            out[i] = s / 5.0;
        }
    }
}

// out = L x: each inner pixel's differences with its inner neighbours, summed.
void apply_laplacian(const Grid& g, const Vec& x, Vec& out) {
    out.resize(x.size());
    for (int r = 0; r < g.m; ++r) {
        for (int c = 0; c < g.n; ++c) {
            const int i = r * g.n + c;
            double s = 0;
            if (r > 0)
                s += x[i] - x[i - g.n];
            if (r < g.m - 1)
                s += x[i] - x[i + g.n];
            if (c > 0)
                s += x[i] - x[i - 1];
            if (c < g.n - 1)
                s += x[i] - x[i + 1];
            out[i] = s;
        }
    }
}

// out = D x: the differences of the pairs, first along the rows, then down the columns.
void apply_differences(const Grid& g, const Vec& x, Vec& out) {
    out.resize(g.pairs());
    int e = 0;
    for (int r = 0; r < g.m; ++r) {
        for (int c = 0; c + 1 < g.n; ++c) {
            out[e++] = x[r * g.n + c + 1] - x[r * g.n + c];
        }
    }
    for (int r = 0; r + 1 < g.m; ++r) {
        for (int c = 0; c < g.n; ++c) {
            out[e++] = x[(r + 1) * g.n + c] - x[r * g.n + c];
        }
    }
}

// out = D^T p.
void apply_differences_adjoint(const Grid& g, const Vec& p, Vec& out) {
    out.assign(g.size(), 0.0);
    int e = 0;
    for (int r = 0; r < g.m; ++r) {
        for (int c = 0; c + 1 < g.n; ++c) {
            out[r * g.n + c + 1] += p[e];
            out[r * g.n + c] -= p[e];
            ++e;
        }
    }
    for (int r = 0; r + 1 < g.m; ++r) {
        for (int c = 0; c < g.n; ++c) {
            out[(r + 1) * g.n + c] += p[e];
            out[r * g.n + c] -= p[e];
            ++e;
        }
    }
}

// The inner pixels of y less what the frame adds to their mean: z.
Vec data_target(const LimitProblem& p) {
    const Grid g = grid_of(p);
    Vec z(g.size());
    for (int r = 0; r < g.m; ++r) {
        for (int c = 0; c < g.n; ++c) {
            double frame_part = 0;
            if (p.compare_mode != 0) {
                const int frame_neighbours = (r == 0) + (r == g.m - 1) + (c == 0) + (c == g.n - 1);
                frame_part = 255.0 * frame_neighbours / 5.0;
            }
            z[r * g.n + c] = p.y[(r + 1) * p.cols + c + 1] - frame_part;
        }
    }
    return z;
}

double frame_constant(const LimitProblem& p) {
    double s = 0;
    for (int r = 0; r < p.rows; ++r) {
        for (int c = 0; c < p.cols; ++c) {
            if (r == 0 || c == 0 || r == p.rows - 1 || c == p.cols - 1) {
                const double d = p.y[r * p.cols + c] - 255.0;
                s += d * d;
            }
        }
    }
    return s;
}

double restriction_value(const LimitProblem& p, const Vec& x) {
    const Grid g = grid_of(p);
    Vec t;
    if (p.restriction == Restriction::laplacian) {
        apply_laplacian(g, x, t);
        return dot(t, t);
    }
    apply_differences(g, x, t);
    double s = 0;
    for (double v : t) {
        s += std::abs(v);
    }
    return s;
}

double squared_picture_size(const LimitProblem& p) {
    const double n = static_cast<double>(p.rows) * p.cols;
    return n * n;
}

// f(x) - f* bound from g and c as the file's head says, in the units of f.
// `gradient` is |g|.
double certified_gap(const LimitProblem& p, double gradient, double c) {
    if (p.compare_mode == 0) {
        return c + gradient * gradient / 4.0;
    }
    return c + gradient * 255.0 * std::sqrt(static_cast<double>(grid_of(p).size()));
}

// grad of |A x - z|^2: 2 A (A x - z).
void data_gradient(const Grid& g, int mode, const Vec& x, const Vec& z, Vec& out) {
    Vec ax;
    apply_mean(g, mode, x, ax);
    for (std::size_t i = 0; i < ax.size(); ++i) {
        ax[i] -= z[i];
    }
    apply_mean(g, mode, ax, out);
    for (double& v : out) {
        v *= 2.0;
    }
}

// Conjugate gradients for M x = rhs, M symmetric positive definite given by `apply`,
// from x as it is, until |M x - rhs| <= stop(iteration, residual norm) says so.
template <class Apply, class Stop>
int conjugate_gradients(Apply apply, const Vec& rhs, Vec& x, Stop stop, int max_iterations) {
    Vec mx, r(rhs.size()), d, md;
    apply(x, mx);
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = rhs[i] - mx[i];
    }
    d = r;
    double rr = dot(r, r);
    int k = 0;
    for (; k < max_iterations && !stop(k, std::sqrt(rr)); ++k) {
        apply(d, md);
        const double alpha = rr / dot(d, md);
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] += alpha * d[i];
            r[i] -= alpha * md[i];
        }
        const double rr_next = dot(r, r);
        const double beta = rr_next / rr;
        rr = rr_next;
        for (std::size_t i = 0; i < d.size(); ++i) {
            d[i] = r[i] + beta * d[i];
        }
    }
    return k;
}

LimitSolution solve_laplacian(const LimitProblem& p, double tolerance) {
    const Grid g = grid_of(p);
    const Vec z = data_target(p);
    Vec rhs;
    apply_mean(g, p.compare_mode, z, rhs);
    Vec t, u;
    auto normal = [&](const Vec& x, Vec& out) {
        apply_mean(g, p.compare_mode, x, t);
        apply_mean(g, p.compare_mode, t, out);
        apply_laplacian(g, x, t);
        apply_laplacian(g, t, u);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] += p.lambda * u[i];
        }
    };
    LimitSolution s;
    s.inner = z;
    const double size2 = squared_picture_size(p);
    // The residual of the normal equations is half the gradient.
    auto done = [&](int, double residual) {
        return certified_gap(p, 2.0 * residual, 0.0) / size2 <=
               tolerance * full_model_error(p, s.inner);
    };
    s.iterations = conjugate_gradients(normal, rhs, s.inner, done, 100000);
    // The bound again from the gradient itself, not the recurrence's residual.
    Vec grad, lx, llx;
    data_gradient(g, p.compare_mode, s.inner, z, grad);
    apply_laplacian(g, s.inner, lx);
    apply_laplacian(g, lx, llx);
    for (std::size_t i = 0; i < grad.size(); ++i) {
        grad[i] += 2.0 * p.lambda * llx[i];
    }
    s.error = full_model_error(p, s.inner);
    s.gap_bound = certified_gap(p, std::sqrt(dot(grad, grad)), 0.0) / size2;
    return s;
}

LimitSolution solve_total_variation(const LimitProblem& p, double tolerance) {
    const Grid g = grid_of(p);
    const Vec z = data_target(p);
    const double size2 = squared_picture_size(p);
    const bool identity = p.compare_mode == 0;
    // |D|^2 <= 8; tau sigma |D|^2 <= 1 as the algorithm asks.
    double tau = identity ? 0.5 : 0.35;
    double sigma = 1.0 / (8.0 * tau);
    Vec x = z, x_bar = z, p_dual(g.pairs(), 0.0), dx, dtp, v, x_old, az;
    apply_mean(g, p.compare_mode, z, az);
    Vec t, u;
    LimitSolution s;
    const int max_iterations = 200000;
    int k = 0;
    for (; k < max_iterations; ++k) {
        apply_differences(g, x_bar, dx);
        for (std::size_t e = 0; e < dx.size(); ++e) {
            p_dual[e] = std::clamp(p_dual[e] + sigma * dx[e], -p.lambda, p.lambda);
        }
        apply_differences_adjoint(g, p_dual, dtp);
        x_old = x;
        v.resize(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            v[i] = x[i] - tau * dtp[i];
        }
        // The data term's proximal step: (I + 2 tau A^T A) x = v + 2 tau A^T z.
        if (identity) {
            for (std::size_t i = 0; i < x.size(); ++i) {
                x[i] = (v[i] + 2.0 * tau * z[i]) / (1.0 + 2.0 * tau);
            }
        } else {
            Vec rhs(x.size());
            for (std::size_t i = 0; i < x.size(); ++i) {
                rhs[i] = v[i] + 2.0 * tau * az[i];
            }
            const double rhs_norm = std::sqrt(dot(rhs, rhs));
            auto prox_matrix = [&](const Vec& w, Vec& out) {
                apply_mean(g, 1, w, t);
                apply_mean(g, 1, t, out);
                for (std::size_t i = 0; i < out.size(); ++i) {
                    out[i] = w[i] + 2.0 * tau * out[i];
                }
            };
            conjugate_gradients(
                prox_matrix, rhs, x,
                [&](int, double residual) { return residual <= 1e-9 * rhs_norm; }, 200);
        }
        double theta = 1.0;
        if (identity) {
            // The data term is 2-strongly convex: Chambolle and Pock's accelerated steps.
            theta = 1.0 / std::sqrt(1.0 + 2.0 * 2.0 * tau);
            tau *= theta;
            sigma /= theta;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            x_bar[i] = x[i] + theta * (x[i] - x_old[i]);
        }
        if (k % 25 == 24) {
            Vec grad;
            data_gradient(g, p.compare_mode, x, z, grad);
            apply_differences_adjoint(g, p_dual, dtp);
            apply_differences(g, x, dx);
            double c = 0;
            for (std::size_t e = 0; e < dx.size(); ++e) {
                c += p.lambda * std::abs(dx[e]) - p_dual[e] * dx[e];
            }
            for (std::size_t i = 0; i < grad.size(); ++i) {
                grad[i] += dtp[i];
            }
            s.gap_bound = certified_gap(p, std::sqrt(dot(grad, grad)), c) / size2;
            if (s.gap_bound <= tolerance * full_model_error(p, x)) {
                ++k;
                break;
            }
        }
    }
    s.inner = x;
    s.error = full_model_error(p, x);
    s.iterations = k;
    return s;
}

}  // namespace

LimitProblem limit_problem(const GrayImage& reference, int compare_mode, Restriction restriction,
                           double lambda) {
    LimitProblem p;
    p.rows = reference.rows();
    p.cols = reference.cols();
    p.y.assign(reference.band(0), reference.band(0) + reference.band_size());
    p.compare_mode = compare_mode;
    p.restriction = restriction;
    p.lambda = lambda;
    return p;
}

double full_model_error(const LimitProblem& p, const std::vector<double>& inner) {
    const Grid g = grid_of(p);
    const Vec z = data_target(p);
    Vec ax;
    apply_mean(g, p.compare_mode, inner, ax);
    double data = 0;
    for (std::size_t i = 0; i < ax.size(); ++i) {
        const double d = ax[i] - z[i];
        data += d * d;
    }
    return (data + frame_constant(p) + p.lambda * restriction_value(p, inner)) /
           squared_picture_size(p);
}

LimitSolution solve_limit(const LimitProblem& problem, double tolerance) {
    assert(problem.rows >= 3 && problem.cols >= 3 && problem.lambda >= 0);
    if (problem.restriction == Restriction::laplacian) {
        return solve_laplacian(problem, tolerance);
    }
    return solve_total_variation(problem, tolerance);
}

GrayImage limit_picture(const LimitProblem& p, const std::vector<double>& inner) {
    GrayImage out(p.rows, p.cols);
    const int n = p.cols - 2;
    for (int r = 0; r < p.rows; ++r) {
        for (int c = 0; c < p.cols; ++c) {
            double v = 255.0;
            if (r > 0 && c > 0 && r < p.rows - 1 && c < p.cols - 1) {
                v = std::clamp(std::round(inner[(r - 1) * n + c - 1]), 0.0, 255.0);
            }
            out.at(r, c) = static_cast<std::uint8_t>(v);
        }
    }
    return out;
}
