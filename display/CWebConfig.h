#pragma once
// The display's configuration web server (port 8081). Not built yet: webConfig stays null, and
// the main window deletes whatever it holds when it goes.

class CWebConfig
{
public:
    virtual ~CWebConfig() {}
};

// The program's one configuration server, made and deleted by the main window.
extern CWebConfig* webConfig;
