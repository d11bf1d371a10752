#pragma once

#include <stdexcept>

// Why an account's password is not known: it must not be registered with the empty password it
// loaded with, and the user is asked for it.
enum class PasswordProblem {
    missing,    // the key store holds no entry for it
    refused,    // the key store refused to read it
    unanswered, // no key store answered the read
    unsettled,  // a save that changed its entry did not complete: the entry may not be its own
};

// A save that failed, and whose changes the key store refused to put back: the list stayed as it
// was, and the accounts named lost their known password (PasswordProblem::unsettled) until it
// is given again. The text is the user's.
class SaveNotUndoneError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
