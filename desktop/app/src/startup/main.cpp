/*
 * Starts the program with its embedded front end and returns run_application's exit code.
 */
#include "startup/embedded_front_end.hpp"
#include "startup/startup.hpp"

int main(int argc, char** argv) {
    return quirevane::run_application(argc, argv, embedded_front_end());
}
