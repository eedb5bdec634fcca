// unins000.exe: the installer's uninstall program (see Remover.h). The installer's switches
// ("/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SILENT", "/SaveUserData") are accepted
// and change nothing.
#include "Remover.h"

#include <cstdlib>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string SelfPath()
{
    std::string buffer(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", &buffer[0], buffer.size());
        if (n < 0)
            return std::string();
        if (std::size_t(n) < buffer.size()) {
            buffer.resize(std::size_t(n));
            return buffer;
        }
        if (buffer.size() >= 1u << 20)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

int main()
{
    Remover::STEnvironment environment;
    environment.selfPath = SelfPath();
    environment.home = Variable("HOME");
    environment.xdgDataHome = Variable("XDG_DATA_HOME");
    return Remover::Run(environment);
}
