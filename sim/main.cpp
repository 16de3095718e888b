/*
 * Passes the arguments after the program name to RunBootsim and returns its result as the exit
 * status.
 */
#include "sim/CommandLine.h"

int main(int argc, char** argv) {
    return sim::RunBootsim(std::vector<std::string>(argv + 1, argv + argc));
}
