// Load and unload hooks of the plug-in library: the process attach and detach of its DllMain.
