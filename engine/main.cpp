// The tarnix program's entry point.
#include "tarnix.h"

int main(int argc, char** argv) {
    return tarnix_main(argc, argv);
}
