// The labels, busy bars and sections the high-risk mode's screens share.
#pragma once

#include <QtCore/QString>

class QGroupBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class QWidget;

namespace tovra::HighRiskViewParts {

QLabel *text(const QString &value, QWidget *parent, bool secondary = false, bool small = false);
QProgressBar *busy(QWidget *parent);
QGroupBox *section(const QString &header, QVBoxLayout *into, QVBoxLayout *&rows);

} // namespace tovra::HighRiskViewParts
