/*
 * Runs the board compiler on the arguments after the program name.
 */
#include "tools/boardc/BoardCompiler.h"

#include <iostream>

int main(int argc, char** argv) {
    return boardc::RunBoardCompiler(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
}
