// What the text view asks of the application about signatures (the signature service
// implements it). The signature commands only ask whether one is set so far; the view holds
// its provider weakly. Main thread only.
#pragma once

namespace tovra {

class SignatureProvider {
public:
    virtual ~SignatureProvider() = default;
};

} // namespace tovra
