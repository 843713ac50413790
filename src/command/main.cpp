/*
 * Passes the arguments, less the program name if present, to Run.
 */
#include <iostream>
#include <string>
#include <vector>

#include "command/command.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return dotwright::command::Run(args, std::cerr);
}
