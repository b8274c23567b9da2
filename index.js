'use strict';

const path = require('node:path');

const addon = path.join(__dirname, 'build', 'kelvo_indexer.node');

try {
  module.exports = require(addon);
} catch (error) {
  // Only a missing add-on gets the explanation; a wrong Node ABI or a missing
  // shared library keeps its own message.
  if (error?.code !== 'MODULE_NOT_FOUND' || require('node:fs').existsSync(addon)) throw error;
  throw new Error(
    `kelvo_indexer: the add-on ${addon} has not been built: npm did not run the package's install script, ` +
    'or the build failed. Build it with `npm rebuild kelvo_indexer` in your project. Installing again does ' +
    'not build it, even with the install script approved (`npm install-scripts approve kelvo_indexer`): npm ' +
    'finds the package up to date and runs no script. What the build needs is listed in ' +
    `${path.join(__dirname, 'README.md')}, under "Install it into your project".`,
    { cause: error });
}
