// The start-up floor: the plainest C++ program, built with the same compiler,
// flags and dynamic linking as quambo.

#include <iostream>

int main() {
  std::cout << "Hello, world!\n";
  return 0;
}
