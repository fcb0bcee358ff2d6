#pragma once

// A window's part found as a user's tools find it: by its object name.

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

namespace servoprog::testing {

/// The child of parent named name, of type T; a failure (and null) when there is none.
template <typename T> T* namedChild(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << "no " << name;
    return child;
}

} // namespace servoprog::testing
