#pragma once
// The run's stop as the platform library sees it. The front end hands its stop down, so that
// a wait in the library that may last (the host-fact commands at start-up) ends with the run
// instead of holding it.

class StopCheck {
public:
    // Whether the stop has been asked for.
    virtual bool requested() const = 0;
    // A descriptor that turns readable when the stop is asked for and stays readable, to wait
    // on beside others with poll (never read by the waiter); -1 when there is none, and the
    // waiter then looks at requested() now and then.
    virtual int stopDescriptor() const = 0;

protected:
    ~StopCheck() = default;
};
