// Whether the library's first load is done, and when that changes. The library model
// implements it. Main thread only.
#pragma once

#include <QtCore/QObject>

namespace tovra {

class LibraryLoad : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool loaded() const = 0;

signals:
    void loadedChanged();
};

} // namespace tovra
