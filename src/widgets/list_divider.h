#pragma once

class QWidget;

// A thin beige line between the rows of a list.
QWidget *listDivider();
