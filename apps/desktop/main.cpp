#include <cstdio>

int main() {
    std::puts("Zuvelo Launcher");
    return 0;
}
