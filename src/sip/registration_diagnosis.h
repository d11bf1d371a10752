#pragma once

#include <QString>
#include <QStringList>

// How sure a diagnosis is, most sure first.
enum class DiagnosisConfidence { high, medium, low };

// The connection-diagnosis sheet's tag for the confidence: "可能性: 高", "可能性: 中", "可能性:
// 低".
QString diagnosisConfidenceLabel(DiagnosisConfidence confidence);

// What a registration outcome means for the user: a one-line finding, an explanation, and the
// things to check in display order.
struct RegistrationDiagnosis
{
    DiagnosisConfidence confidence = DiagnosisConfidence::low;
    QString title;
    QString detail;
    QStringList checks;
    // The inputs in one line ("transport=UDP host=h:5060 / SIP code=0 / PJ status=0 / reason=…"),
    // for the user to hand to support when the cause could not be found.
    QString technicalInfo;
};

// Explains a registration outcome from what the engine reported. The reason text decides
// before the SIP code: the engine's reasons for failures below SIP carry the phrases matched
// here ("connection refused", "timed out", "host not found", "end of file", TLS words).
//
// `transport` is matched without regard to case; host and port are shown as given.
RegistrationDiagnosis diagnoseRegistration(bool allowBadCert, const QString &host, int status,
                                           int port, const QString &reason, int code,
                                           const QString &transport);
