#pragma once
// A file that is there but cannot be read, for the thread of the test: its
// permissions are taken away and, where the test runs as root (who reads
// any file), this thread's effective capabilities to ignore them are dropped
// as well. Both come back at the end of the scope.
#include <QFileDevice>
#include <QString>

#include <linux/capability.h>

namespace prueba {

class FicheroIlegible {
public:
    explicit FicheroIlegible(QString ruta);
    ~FicheroIlegible();
    FicheroIlegible(const FicheroIlegible&) = delete;
    FicheroIlegible& operator=(const FicheroIlegible&) = delete;

    // Whether opening the file for reading now fails on this thread (else
    // the test has no unreadable file to work with and should skip).
    bool ilegible() const;

private:
    QString ruta_;
    QFileDevice::Permissions permisos_;
    bool capacidades_ = false;
    __user_cap_data_struct antes_[_LINUX_CAPABILITY_U32S_3] = {};
};

}  // namespace prueba
