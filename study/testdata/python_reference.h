// Asks a reference script beside this file (quality_reference.py, statistics_reference.py)
// for the values the study's measures must match: the requests go to a file, one per
// line, and each line the script prints comes back as its numbers. Used by the tests only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fresh directory under the system's temporary folder, removed with everything in it
// when the object goes.
class ReferenceDir {
  public:
    ReferenceDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "study-reference-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ReferenceDir() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ReferenceDir(const ReferenceDir&) = delete;
    ReferenceDir& operator=(const ReferenceDir&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::string reference_script(const std::string& name) {
    // The samples folder sits at the top of the source tree, beside study/.
    return std::string(SAMPLES_DIR) + "/../study/testdata/" + name;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `script` on `requests` under the system's Python, whose Debian packages
// (python3-skimage, python3-scipy, python3-statsmodels) are the reference; a python3 found
// first on PATH (a virtual environment, pyenv) may not have them. Returns the numbers of
// each line printed; on failure records Python's own message and returns nothing.
inline std::vector<std::vector<double>> ask_python(const std::string& script,
                                                   const std::string& requests) {
    ReferenceDir dir;
    const std::string request_file = dir.file("requests.txt");
    const std::string out_file = dir.file("out.txt");
    const std::string err_file = dir.file("err.txt");
    std::ofstream(request_file) << requests;
    const std::string command = "/usr/bin/python3 '" + reference_script(script) + "' '" +
                                request_file + "' >'" + out_file + "' 2>'" + err_file + "'";
    const int status = std::system(command.c_str());
    if (status != 0) {
        ADD_FAILURE() << command << "\nended with status " << WEXITSTATUS(status) << ":\n"
                      << slurp(err_file);
        return {};
    }
    std::vector<std::vector<double>> lines;
    std::istringstream out(slurp(out_file));
    for (std::string line; std::getline(out, line);) {
        std::vector<double> numbers;
        const char* p = line.c_str();
        for (char* end = nullptr;; p = end) {
            const double v = std::strtod(p, &end);  // reads inf and nan too
            if (end == p) {
                break;
            }
            numbers.push_back(v);
        }
        lines.push_back(numbers);
    }
    return lines;
}

// Formats numbers so that Python reads back the same doubles.
inline std::string exact(const std::vector<double>& values) {
    std::string text;
    char buf[32];
    for (double v : values) {
        std::snprintf(buf, sizeof buf, " %.17g", v);
        text += buf;
    }
    return text;
}

// Equal within a relative 1e-9 (an absolute 1e-12 near zero); infinities and not-a-numbers
// equal only their own kind.
inline ::testing::AssertionResult close_to(double expected, double actual) {
    const bool same_kind =
        std::isnan(expected) == std::isnan(actual) && std::isinf(expected) == std::isinf(actual);
    bool ok = same_kind;
    if (ok && std::isinf(expected)) {
        ok = expected == actual;
    } else if (ok && !std::isnan(expected)) {
        ok = std::abs(expected - actual) <= 1e-9 * std::abs(expected) + 1e-12;
    }
    if (ok) {
        return ::testing::AssertionSuccess();
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "expected %.17g, got %.17g", expected, actual);
    return ::testing::AssertionFailure() << buf;
}
