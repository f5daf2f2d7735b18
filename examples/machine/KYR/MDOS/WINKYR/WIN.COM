The command of the Windows-compatibility environment; its presence tells the installer the environment is there.
