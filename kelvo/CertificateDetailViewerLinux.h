#pragma once

#include "kelvo/CertificateDetailViewer.h"

// Runs the details window modally, without a parent, so it blocks the whole application while it is open.
class CertificateDetailViewerLinux : public CertificateDetailViewer {
public:
    void showDetails(const ByteArray& der) override;
};
