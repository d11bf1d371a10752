#pragma once

class QWidget;

// A page that shows `content` centred in both directions, with a margin of 24 points.
QWidget *centredPage(QWidget *content);
