/*
 * Takes away the file's permissions, tests by opening it whether that was enough, and only
 * otherwise turns to the calling thread's capabilities. The constructor keeps the former
 * permissions and capabilities for the destructor, which must therefore run on the same thread. A
 * step that fails is not reported, so callers ask ilegible.
 */
#include "tests/support/fichero_ilegible.h"

#include <QFile>

#include <sys/syscall.h>
#include <unistd.h>

namespace prueba {

namespace {

__user_cap_header_struct CabeceraCapacidades()
{
    __user_cap_header_struct c{};
    c.version = _LINUX_CAPABILITY_VERSION_3;
    c.pid = 0;   // this thread
    return c;
}

}  // namespace

FicheroIlegible::FicheroIlegible(QString ruta) : ruta_(std::move(ruta)), permisos_(QFile::permissions(ruta_))
{
    QFile::setPermissions(ruta_, QFileDevice::Permissions());
    if (ilegible())
        return;
    // Root: the raw call changes this thread's capabilities only, not the
    // other threads' of the test program.
    auto cabecera = CabeceraCapacidades();
    if (::syscall(SYS_capget, &cabecera, antes_) != 0)
        return;
    __user_cap_data_struct sin[_LINUX_CAPABILITY_U32S_3];
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i)
        sin[i] = antes_[i];
    // Only the effective bits go; the permitted ones stay, which lets the destructor raise them
    // again.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        sin[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    cabecera = CabeceraCapacidades();
    capacidades_ = ::syscall(SYS_capset, &cabecera, sin) == 0;
}

FicheroIlegible::~FicheroIlegible()
{
    if (capacidades_) {
        auto cabecera = CabeceraCapacidades();
        ::syscall(SYS_capset, &cabecera, antes_);
    }
    QFile::setPermissions(ruta_, permisos_);
}

bool FicheroIlegible::ilegible() const
{
    QFile f(ruta_);
    return f.exists() && !f.open(QIODevice::ReadOnly);
}

}  // namespace prueba
