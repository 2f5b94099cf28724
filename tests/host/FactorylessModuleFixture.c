/* A module that loads but has no VST3 factory (no GetPluginFactory): the Ardour check must fail
   it at the scanner. */
int klovFixtureWithoutFactory (void)
{
    return 0;
}
