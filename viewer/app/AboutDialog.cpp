/*
 * Builds the About dialog. Every widget is created with the dialog as its parent and placed in one
 * grid, and OK accepts the dialog.
 */
#include "viewer/app/AboutDialog.h"

#include "viewer/app/AppIcon.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(const QString& folders, QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Quelvox Remote Viewer");
    // Removes the title bar's context-help button.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* icon = new QLabel(this);
    icon->setPixmap(applicationIcon().pixmap(32, 32));
    auto* version = new QLabel("Quelvox Remote Viewer V1.01", this);
    auto* notice = new QLabel("Copyright (C) 2026 Orvanta. All rights reserved.", this);
    // Where the settings and results are, so a user can back them up or edit them.
    auto* where = new QLabel(folders.trimmed(), this);
    where->setObjectName("folders");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    // The icon spans rows 0 and 1 at the left, OK sits at the top right, and the folder text spans
    // columns 1 and 2 of row 2.
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1);
    layout->addWidget(notice, 1, 1);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
    layout->addWidget(where, 2, 1, 1, 2);
    layout->setHorizontalSpacing(16);
}
