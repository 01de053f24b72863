#include <cstdio>

int main() {
  std::puts("labelconv");
  return 0;
}
