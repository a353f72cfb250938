// Digests of the pictures and the machine; see provenance.h.
#include "records/provenance.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "state/saved_state.h"

// Ties a study's results to the picture and the machine they came from. The empty string carries
// meaning between the functions: picture_sha256 returns it when the digest cannot be made, and
// changed_picture_message takes an empty digest as no ground for refusing. The machine's
// description is worked out once per process and then reused.
std::string picture_sha256(const std::string& path) {
    PictureDigest digest;
    if (!digest_picture_file(path, digest)) {
        return "";
    }
    std::string hex;
    char two[3];
    for (std::uint8_t byte : digest.sha256) {
        // Two digits and the terminator fill the buffer. The zero padding keeps the length fixed:
        // byte 10 gives "0a", not "a".
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

std::string changed_picture_message(const std::string& picture_path, const std::string& planned,
                                    const std::string& current) {
    // A picture that cannot be read is not refused here: its runs fail with the reason.
    if (planned.empty() || current.empty() || planned == current) {
        return "";
    }
    return "la imagen '" + picture_path +
           "' ha cambiado desde que se planificó el estudio (su SHA-256 es " + current +
           ", el plan tiene " + planned +
           "): sus ejecuciones no se mezclan con las de otra imagen. Si el cambio es "
           "el que se quería, acéptelo con 'tarnix-study plan ESTUDIO --accept-changed' (las "
           "ejecuciones de la imagen anterior se apartan y se repiten)";
}

namespace {

std::string describe_machine() {
    // If this cannot be opened, or has no "model name" line, the loop leaves the default text in
    // place.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "procesador desconocido";
    while (std::getline(cpuinfo, line)) {
        // rfind from position 0 tests only the start of the line. The first match ends the loop,
        // so one processor's model stands for the machine.
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                model = line.substr(line.find_first_not_of(' ', colon + 1));
            }
            break;
        }
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return model + ", " + std::to_string(cores) + (cores == 1 ? " núcleo" : " núcleos");
}

}  // namespace

std::string machine_description() {
    static const std::string machine = describe_machine();
    return machine;
}
