#pragma once

#include "scheduling/ClientTask.h"

#include <QObject>

// Lets a task that is also a Qt object answer qobject_cast to its task interface (list it with
// Q_INTERFACES(tolvan::scheduling::ClientTask)). Only such tasks include this header.
Q_DECLARE_INTERFACE(tolvan::scheduling::ClientTask, "scheduling::ClientTask")
