#pragma once

struct AppServices;

// The process-wide services record, for objects the user interface creates
// without constructor arguments: they look the services up once their
// creation completes. GUI thread only.
class AppScope
{
public:
    // The record of the innermost live binding; null without one.
    static AppServices *services();

    // Makes a record the current one for the binding's life. Bindings must
    // end in the reverse order of their creation.
    class Bind
    {
    public:
        explicit Bind(AppServices &services);
        ~Bind();
        Bind(const Bind &) = delete;
        Bind &operator=(const Bind &) = delete;

    private:
        AppServices *m_previous;
        AppServices *m_bound;
    };

    AppScope() = delete;
};
